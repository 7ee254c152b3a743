/*
 * Tunes glibc's malloc through mallopt, which returns 1 on success.
 */
#include "platform/memory_allocator.h"

#include <malloc.h>

namespace platform {

bool limit_allocator_arenas(int arenas)
{
    return arenas > 0 && mallopt(M_ARENA_MAX, arenas) == 1;
}

bool keep_heap_top(size_t trim_bytes, size_t map_bytes)
{
    constexpr size_t most = 1u << 30;
    // The 1 GiB limit keeps both values within int, which mallopt takes.
    if (trim_bytes == 0 || map_bytes == 0 || trim_bytes > most || map_bytes > most) {
        return false;
    }
    return mallopt(M_TRIM_THRESHOLD, static_cast<int>(trim_bytes)) == 1 &&
           mallopt(M_MMAP_THRESHOLD, static_cast<int>(map_bytes)) == 1;
}

}  // namespace platform
