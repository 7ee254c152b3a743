#pragma once
// The time arithmetic of a frame tick, kept apart from the canvas so it can be tested alone.

#include <cstdint>

// The frame time a tick draws at: the tick clock's reading, or, in fixed frame times (recording),
// the previous frame time plus the whole milliseconds of one period at the frame rate (a rate
// below 1 counts as 1).
int64_t next_frame_time(bool live_clock, int64_t tick_clock, int64_t previous_frame_time, int framerate);

// Whether a tick at frame time t draws: when t differs from the time of the last drawn frame, and
// at any time while a remote clock holds the tick clock (clock_hold above 0).
bool frame_draws(int64_t t, int64_t last_drawn_time, int clock_hold);
