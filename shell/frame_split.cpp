/*
 * Adds up the wall time of frame parts, each scope object timing its own lifetime; a nested scope
 * counts in the outer part too.
 */
#include <GL/glew.h>

#include "shell/frame_split.h"

std::atomic<int32_t> frame_split_timing{0};
std::atomic<int64_t> frame_split_ns[frame_part_count];

// The switch is read once, so changing it during a scope cannot leave the destructor without a
// start time.
frame_split_scope::frame_split_scope(frame_part which) : part(which), timing(frame_split_timing.load() != 0)
{
    if (timing) {
        // The work queued before belongs to the part before.
        glFinish();
        start = std::chrono::steady_clock::now();
    }
}

frame_split_scope::~frame_split_scope()
{
    if (timing) {
        glFinish();
        const auto spent = std::chrono::steady_clock::now() - start;
        frame_split_ns[part] += std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
    }
}
