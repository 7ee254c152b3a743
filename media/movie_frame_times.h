#pragma once
// Frame times of a movie from its rational frame rate (frames per second = num / den), exact in
// integer arithmetic: frame n starts at n x den / num seconds. Nothing drifts, however long the
// movie (an hour at 30000/1001 ends on the same 100-ns tick the rate gives).

#include <cstdint>

struct frame_rate_ratio {
    int64_t num = 25;
    int64_t den = 1;
};

// Start of frame n in 100-ns units, rounded up: the first tick that shows frame n.
int64_t frame_start_100ns(int64_t frame, frame_rate_ratio rate);
// The frame shown at a time given in 100-ns units (the last frame starting at or before it).
int64_t frame_at_100ns(int64_t time, frame_rate_ratio rate);
// The first whole millisecond inside frame n (start rounded up), where a seek lands on frame n.
int64_t frame_start_ms_rounded_up(int64_t frame, frame_rate_ratio rate);
// Milliseconds per frame, as the media's frame duration is kept.
float frame_duration_ms(frame_rate_ratio rate);
