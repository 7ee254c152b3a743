// The frame time of each tick and whether it draws.

#include "shell/frame_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The clock reading of one tick and the hold value passed to frame_draws().
struct tick {
    int64_t clock;
    int hold;
};

// Runs ticks as the frame tick does and returns the frame times of the ticks that drew.
std::vector<int64_t> drawn_times(bool live_clock, int framerate, const std::vector<tick>& ticks)
{
    std::vector<int64_t> drawn;
    int64_t frame_time = 0;
    int64_t last_drawn = 0;
    for (const tick& t : ticks) {
        // frame_time advances on each tick, drawn or not, because fixed periods build on the
        // previous one. last_drawn moves only on a draw, so an unchanged time can be recognised.
        frame_time = next_frame_time(live_clock, t.clock, frame_time, framerate);
        if (frame_draws(frame_time, last_drawn, t.hold)) {
            last_drawn = frame_time;
            drawn.push_back(frame_time);
        }
    }
    return drawn;
}

TEST(frame_clock, frame_times_follow_the_clock_or_whole_periods)
{
    struct row {
        const char* what;
        bool live_clock;
        int framerate;
        std::vector<tick> ticks;
        std::vector<int64_t> drawn;
    };
    // A fixed period is 1000 / framerate in whole milliseconds: 1000 / 60 gives 16, so three ticks
    // reach 48 rather than 50, and rate 0 is raised to 1 for a period of 1000. With a live clock,
    // an unchanged reading of 40 draws only while hold is above 0, and going from 5000 back to
    // 1000 draws because the time differs.
    const std::vector<row> rows = {
        {"live clock", true, 25, {{40, 0}, {80, 0}, {121, 0}}, {40, 80, 121}},
        {"the same reading twice draws once", true, 25, {{40, 0}, {40, 0}, {80, 0}}, {40, 80}},
        {"a held clock draws every tick", true, 25, {{40, 250}, {40, 249}, {40, 248}}, {40, 40, 40}},
        {"a clock set back draws", true, 25, {{5000, 0}, {1000, 0}}, {5000, 1000}},
        {"fixed frame times at 30", false, 30, {{7, 0}, {7, 0}, {7, 0}, {7, 0}}, {33, 66, 99, 132}},
        {"fixed frame times at 25 ignore the clock", false, 25, {{999, 0}, {3, 0}}, {40, 80}},
        {"a frame rate below 1 runs as 1", false, 0, {{0, 0}, {0, 0}}, {1000, 2000}},
        {"fixed frame times at 60 lose the fraction each tick", false, 60, {{0, 0}, {0, 0}, {0, 0}}, {16, 32, 48}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(drawn_times(r.live_clock, r.framerate, r.ticks), r.drawn) << r.what;
    }
}

}  // namespace
