#pragma once
// The memory budget: bytes held in pool textures and in decoded or cached frames, compared with a
// configured amount. The media manager's per-frame steps act on the level:
//   0 below half the budget, 1 from half to the full budget, 2 up to 1.5 times it,
//   3 up to twice it, 4 above.
// Level 2 and up purge free textures every frame; any level above 0 unloads frames and chunks
// once a second.
//
// Settings: "scheme" under "/memory/" ("fixed", exactly, selects the fixed amount), "amount" under
// "/memory/fixed/" (MiB, default 512) and "amount" under "/memory/relative/" (percent of the
// physical memory, default 75).

#include <cstdint>
#include <vector>

class qel_cached_media;

struct qel_memory_level {
    double budget = 0.0;  // bytes
    int level = 0;
    int64_t used = 0;     // bytes
};

// Total physical memory in bytes.
int64_t physical_memory_bytes();

// The budget in bytes from the settings.
double memory_budget_bytes(int64_t physical_memory);

// The level of `used` bytes against `budget`. A budget of 0 or less never divides: anything
// used is then above it (level 4), nothing used is level 0.
int memory_level_of(int64_t used, double budget);

// Budget from the settings; used = frame-memory total + pool bytes.
qel_memory_level compute_memory_level(int64_t physical_memory);

// One chunk file the frame cache loaded for a media: frames first_frame .. last_frame.
struct qel_loaded_chunk_range {
    qel_cached_media* media = nullptr;
    int32_t first_frame = 0;
    int32_t last_frame = 0;
    int64_t bytes = 0;
};

// One media's share of the once-a-second unloading: the ranges whose first frame is among the
// first frames the media's clips will need next stay in `ranges`; every other range moves to
// `unload` in order, and its bytes come off `over`.
void split_needed_ranges(std::vector<qel_loaded_chunk_range>& ranges, const std::vector<int32_t>& needed,
                         std::vector<qel_loaded_chunk_range>& unload, int64_t& over);
