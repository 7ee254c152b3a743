/*
 * Picks the time of the next frame and tells whether it is drawn.
 */
#include "shell/frame_clock.h"

#include <algorithm>

int64_t next_frame_time(bool live_clock, int64_t tick_clock, int64_t previous_frame_time, int framerate)
{
    if (live_clock) {
        return tick_clock;
    }
    // Cut to whole milliseconds at each step: at rate 30, 100 becomes 133.
    return static_cast<int64_t>(1000.0 / std::max(1, framerate) + static_cast<double>(previous_frame_time));
}

bool frame_draws(int64_t t, int64_t last_drawn_time, int clock_hold)
{
    return t != last_drawn_time || clock_hold != 0;
}
