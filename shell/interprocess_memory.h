#pragma once
// A named block of shared memory with a named mutex beside it, for exchanging frames with other
// processes. Whichever side opens a name first creates the block and the mutex; the other side
// opens the existing ones. The block has no header of its own. Every access to the view happens
// between a successful lock and its unlock.
//
// The block "<name>" is the shared-memory object "/<name>"; its mutex is the object
// "/<name>.mutex". A record is used from one thread at a time and is not copied.

#include "platform/posix_shared_memory.h"
#include "platform/robust_mutex.h"

#include <cstddef>
#include <cstdint>

class interprocess_memory {
public:
    // A time-out that waits for the mutex without limit.
    static constexpr uint32_t wait_forever = platform::robust_mutex::wait_forever;
    // Longest name: the mutex name (the name followed by ".mutex") and its terminating zero must
    // fit the name field.
    static constexpr size_t max_name_length = 249;

    interprocess_memory();
    // Releases the mutex when held and unmaps the view.
    ~interprocess_memory();
    interprocess_memory(const interprocess_memory&) = delete;
    interprocess_memory& operator=(const interprocess_memory&) = delete;

    // Creates the block of `size` bytes or opens the existing one of that name, maps it and creates
    // or opens its mutex. False when the record is already opened (nothing changes), when the name
    // is unusable (empty, longer than max_name_length, or holding "/"), or when the block cannot
    // be created or opened (also when an existing block is smaller than `size`, unless
    // `any_existing_size` is set: then an existing block of any size is taken, and
    // mapping.size() tells its size). A view that cannot be mapped still opens the record, and
    // every lock then returns null.
    bool open(const char* block_name, size_t block_size, uint32_t timeout_ms, bool any_existing_size = false);

    // The view, once the mutex is held (waiting at most the time-out); null when the wait fails
    // or nothing is mapped. A second lock without unlock returns the view without waiting.
    // A mutex left locked by a process that ended counts as taken.
    void* lock();
    // Gives the mutex back after a successful lock; otherwise does nothing.
    void unlock();
    // Unmaps the view. The record stays opened and cannot be opened again.
    void close();

    unsigned char user_area[1024];
    bool existed;
    bool locked;
    bool opened;
    size_t size;
    uint32_t timeout;
    void* view;
    char name[256];
    platform::posix_shared_memory mapping;
    platform::robust_mutex mutex;
};
