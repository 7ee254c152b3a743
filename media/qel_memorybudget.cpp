/*
 * Turns the settings and the byte counters into a memory level, and sorts one media's loaded
 * chunks into kept and unloadable. The settings are read on every call, so a changed amount counts
 * from the next one.
 */
#include "media/qel_memorybudget.h"

#include "media/qel_frameslot.h"
#include "media/qel_texturepool.h"
#include "shell/qel_config.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

int64_t physical_memory_bytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell. The 0 returned then makes a relative budget 0,
    // so any use is level 4.
    if (pages <= 0 || page_size <= 0) {
        return 0;
    }
    return int64_t{pages} * int64_t{page_size};
}

double memory_budget_bytes(int64_t physical_memory)
{
    singleton_ref<qel_config> config;
    // A negative amount means no memory at all: everything over nothing is unloaded.
    if (config->get_string("/memory/", "scheme", "fixed") == "fixed") {
        const int64_t mebibytes = std::max(config->get_int("/memory/fixed/", "amount", 512), 0);
        // Shifted in 64 bits: 4096 MiB is already 2^32 bytes, too large for an int.
        return static_cast<double>(mebibytes << 20);
    }
    const int percent = std::max(config->get_int("/memory/relative/", "amount", 75), 0);
    return percent / 100.0 * static_cast<double>(physical_memory);
}

int memory_level_of(int64_t used, double budget)
{
    if (!(budget > 0.0)) {
        return used > 0 ? 4 : 0;
    }
    // Doubled so that each level spans half a budget: 600 MiB of 512 gives 2.34, cut to level 2.
    const double ratio = 2.0 * static_cast<double>(used) / budget;
    return static_cast<int>(std::min(std::max(ratio, 0.0), 4.0));
}

qel_memory_level compute_memory_level(int64_t physical_memory)
{
    qel_memory_level result;
    result.budget = memory_budget_bytes(physical_memory);
    result.used = frame_memory_total.load() + texture_pool_bytes();
    result.level = memory_level_of(result.used, result.budget);
    return result;
}

void split_needed_ranges(std::vector<qel_loaded_chunk_range>& ranges, const std::vector<int32_t>& needed,
                         std::vector<qel_loaded_chunk_range>& unload, int64_t& over)
{
    std::vector<qel_loaded_chunk_range> kept;
    for (const qel_loaded_chunk_range& range : ranges) {
        // Only an exact first frame matches: needing 130 does not keep a range 100 .. 199.
        if (std::find(needed.begin(), needed.end(), range.first_frame) != needed.end()) {
            kept.push_back(range);
        } else {
            unload.push_back(range);
            // May go below zero, since unneeded ranges leave even after the excess is covered.
            over -= range.bytes;
        }
    }
    ranges.swap(kept);
}
