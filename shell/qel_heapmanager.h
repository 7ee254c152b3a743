#pragma once
// Allocator of large buffers (decoded frames, cache and compression buffers, pixel transfer
// buffers). Blocks come in whole 4096-byte pages, aligned to 64 bytes, and are kept on free lists
// by size when they are given back, so that sizes requested frame after frame are served without
// the system allocator. Free blocks older than a given age are released on request.
//
// Process-wide: take it with qel_heapmanager::get_instance / release_instance or a
// singleton_ref<qel_heapmanager>. Every operation is serialised by one lock; any thread may call.

#include "shell/singleton.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class qel_heapmanager : public Singleton<qel_heapmanager> {
public:
    static constexpr size_t page_size = 4096;
    static constexpr size_t block_alignment = 64;

    qel_heapmanager() = default;
    // Releases every free block. Blocks still handed out are left to their holders.
    ~qel_heapmanager();
    qel_heapmanager(const qel_heapmanager&) = delete;
    qel_heapmanager& operator=(const qel_heapmanager&) = delete;

    // A block of at least `size` bytes (rounded up to whole pages; 0 counts as 1), reused from the
    // free list of the smallest fitting size when that size is at most twice the rounded size.
    // Null when the system cannot supply a new block. The content is undefined.
    void* cachemalloc(size_t size);

    // Gives a block back onto the free list of its size. Null is ignored (returns true).
    // A block this manager did not hand out, or one already given back, is refused: it is
    // reported through report_error, nothing changes, and the result is false.
    bool cachefree(void* block);

    // Releases every free block allocated more than `age_ms` milliseconds before the current
    // frame time. Blocks handed out are never touched.
    void purge_unused(int64_t age_ms);

    // Diagnostics: the size of a block this manager holds (handed out or free), 0 when unknown;
    // the number of free blocks of one rounded size; the number of blocks the manager holds.
    size_t block_size(const void* block) const;
    size_t free_block_count(size_t rounded_size) const;
    size_t block_count() const;

    // The size a request is served with: whole pages; 0 when the rounding overflows.
    static size_t rounded_size(size_t size);

private:
    struct block_record {
        size_t size = 0;
        int64_t time = 0;      // frame time at allocation, not renewed on reuse
        bool free = false;     // true while the block sits in its free list
    };

    // Blocks given back and not yet released, by size; lists stay when they run empty.
    std::map<size_t, std::vector<void*>> free_lists;
    // Every block allocated and not yet released.
    std::map<const void*, block_record> blocks;
    mutable std::mutex lock;
};
