/*
 * Recycles large page-rounded blocks by tracking each one in the blocks map from allocation to
 * release. cachemalloc serves from the free lists before it asks the system, cachefree puts blocks
 * back, and purge_unused and the destructor return memory to the system. A block's free flag and
 * its place in a free list must change together under the lock.
 */
#include "shell/qel_heapmanager.h"

#include "shell/frame_values.h"
#include "shell/log.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

qel_heapmanager::~qel_heapmanager()
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& list : free_lists) {
        for (void* block : list.second) {
            std::free(block);
            blocks.erase(block);
        }
        list.second.clear();
    }
}

size_t qel_heapmanager::rounded_size(size_t size)
{
    if (size == 0) {
        size = 1;
    }
    // The sum below would wrap for larger sizes; 0 can mark this because valid results start at
    // 4096.
    if (size > std::numeric_limits<size_t>::max() - (page_size - 1)) {
        return 0;
    }
    // For example, 5000 gives 9095 / 4096 = 2 pages, so 8192, while 4096 stays 4096.
    return (size + page_size - 1) / page_size * page_size;
}

void* qel_heapmanager::cachemalloc(size_t size)
{
    const size_t rounded = rounded_size(size);
    if (rounded == 0) {
        return nullptr;
    }

    std::lock_guard<std::mutex> guard(lock);
    for (auto it = free_lists.lower_bound(rounded); it != free_lists.end(); ++it) {
        if (it->second.empty()) {
            continue;
        }
        // The first list that has blocks decides: a much larger block is not handed out for a
        // small request; a new block of the right size is made instead.
        if (it->first / 2 <= rounded) {
            // A request for 8192 accepts a 16384 block (half is 8192) but not a 20480 one (half is
            // 10240).
            void* block = it->second.back();
            it->second.pop_back();
            blocks[block].free = false;
            return block;
        }
        break;
    }

    // aligned_alloc wants a size that is a multiple of the alignment, which whole pages are.
    void* block = std::aligned_alloc(block_alignment, rounded);
    if (!block) {
        return nullptr;
    }
    block_record& record = blocks[block];
    record.size = rounded;
    record.time = frame_time.load(std::memory_order_relaxed);
    record.free = false;
    return block;
}

bool qel_heapmanager::cachefree(void* block)
{
    if (!block) {
        return true;
    }
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = blocks.find(block);
        // Without the free check, a block given back twice would be listed twice and reach two
        // holders.
        if (it != blocks.end() && !it->second.free) {
            it->second.free = true;
            free_lists[it->second.size].push_back(block);
            return true;
        }
        known = it != blocks.end();
    }
    // Reported after the lock is given back: the error report takes locks of its own.
    if (known) {
        report_error(wxString::Format("qel_heapmanager::cachefree - block %p given back twice", block));
    } else {
        report_error(wxString::Format("qel_heapmanager::cachefree - block %p was not allocated here", block));
    }
    return false;
}

void qel_heapmanager::purge_unused(int64_t age_ms)
{
    const int64_t threshold = frame_time.load(std::memory_order_relaxed) - age_ms;
    std::lock_guard<std::mutex> guard(lock);
    for (auto& list : free_lists) {
        auto& entries = list.second;
        // At frame time 10000 and age 3000, a block allocated at 7000 stays and one from 6999
        // goes.
        auto keep_end = std::stable_partition(entries.begin(), entries.end(), [&](void* block) {
            return blocks.at(block).time >= threshold;
        });
        for (auto it = keep_end; it != entries.end(); ++it) {
            blocks.erase(*it);
            std::free(*it);
        }
        // Drops the released pointers, which cachemalloc would otherwise hand out again.
        entries.erase(keep_end, entries.end());
    }
}

size_t qel_heapmanager::block_size(const void* block) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = blocks.find(block);
    return it == blocks.end() ? 0 : it->second.size;
}

// Lists are keyed by whole-page sizes, so an unrounded size such as 5000 gives 0.
size_t qel_heapmanager::free_block_count(size_t rounded) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = free_lists.find(rounded);
    return it == free_lists.end() ? 0 : it->second.size();
}

size_t qel_heapmanager::block_count() const
{
    std::lock_guard<std::mutex> guard(lock);
    return blocks.size();
}
