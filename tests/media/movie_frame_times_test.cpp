// Frame times from a rational frame rate stay exact however long the movie.

#include "media/movie_frame_times.h"

#include <gtest/gtest.h>

namespace {

TEST(MovieFrameTimes, AnHourAtNtscRatesEndsOnTheExactTick)
{
    const frame_rate_ratio ntsc{30000, 1001};
    // One hour of 29.97 frames per second: frame 107892 starts at 3599.9964 s exactly.
    EXPECT_EQ(frame_start_100ns(107892, ntsc), 35999964000);
    // Adding up the frame duration rounded to 100 ns would be 3.6 ms off by then.
    EXPECT_EQ(int64_t{107892} * 333667 - frame_start_100ns(107892, ntsc), 35964);

    const struct {
        frame_rate_ratio rate;
        int64_t frames;
    } cases[] = {{{30000, 1001}, 107892}, {{24000, 1001}, 86314}, {{25, 1}, 90000}, {{60000, 1001}, 215784},
                 {{1, 3}, 1200}};
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.rate.num << "/" << row.rate.den);
        for (int64_t frame : {int64_t{0}, int64_t{1}, int64_t{2}, row.frames / 2, row.frames - 1, row.frames}) {
            const int64_t start = frame_start_100ns(frame, row.rate);
            EXPECT_EQ(frame_at_100ns(start, row.rate), frame);
            EXPECT_EQ(frame_at_100ns(start - 1, row.rate), frame - 1);
            // A seek to the rounded-up millisecond lands inside the frame.
            EXPECT_EQ(frame_at_100ns(frame_start_ms_rounded_up(frame, row.rate) * 10000, row.rate), frame);
        }
    }
    EXPECT_FLOAT_EQ(frame_duration_ms(ntsc), 1001.0f / 30.0f);
    EXPECT_FLOAT_EQ(frame_duration_ms({0, 1}), 40.0f);
}

}  // namespace
