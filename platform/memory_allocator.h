#pragma once
// The C library's allocator as a long show needs it. By default it gives every thread that
// allocates at the same time as another an arena of its own (up to eight per core), and keeps
// what is freed in an arena for that arena's later use. The program starts and ends many threads
// (two per playing movie, and the movie decoder's own helpers), each of which frees
// multi-megabyte frames into an arena that few threads ask of again: the process grows by what
// those arenas hold. A few arenas shared by all threads reuse what is freed instead.

#include <cstddef>

namespace platform {

// The allocator makes at most this many arenas from now on (threads share them). Call it before
// the program starts threads. False when the allocator refuses.
bool limit_allocator_arenas(int arenas);

// By default the allocator hands the top of its heap back to the system as soon as 128 KiB lie
// free there, and maps blocks above a threshold that grows with use. The GL driver allocates and
// frees vertex and texture stores of hundreds of kilobytes in every frame: each frame would fault
// the same pages in again and copy into fresh ones. Up to trim_bytes free at the top stay in the
// heap; blocks of map_bytes and more (whole movie frames) are still mapped and given back when
// freed. False when the allocator refuses.
bool keep_heap_top(size_t trim_bytes, size_t map_bytes);

}  // namespace platform
