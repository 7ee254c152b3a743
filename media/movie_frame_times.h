#pragma once
// Frame times of a movie from its rational frame rate (frames per second = num / den), exact in
// integer arithmetic: frame n starts at n x den / num seconds. Nothing drifts, however long the
// movie (a seek an hour into a 30000/1001 movie lands on the frame the rate gives).

#include <cstdint>

struct frame_rate_ratio {
    int64_t num = 25;
    int64_t den = 1;
};

// The frame shown at a time in milliseconds (the last frame starting at or before it).
int64_t frame_at_ms(int64_t milliseconds, frame_rate_ratio rate);
// The first whole millisecond inside frame n (start rounded up), where a seek lands on frame n.
int64_t frame_start_ms_rounded_up(int64_t frame, frame_rate_ratio rate);
// Milliseconds per frame, as the media's frame duration is kept.
float frame_duration_ms(frame_rate_ratio rate);
