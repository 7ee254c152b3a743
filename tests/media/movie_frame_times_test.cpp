// Frame times from a rational frame rate stay exact however long the movie.

#include "media/movie_frame_times.h"

#include <gtest/gtest.h>

namespace {

TEST(MovieFrameTimes, SeeksLandOnTheirFrameAfterAnHour)
{
    // One hour of 29.97 frames per second: frame 107892 starts at 3599996.4 ms; a duration of
    // 33.3667 ms added up would put it 3.6 ms later, one that is truncated to 33 ms 39 s earlier.
    EXPECT_EQ(frame_start_ms_rounded_up(107892, {30000, 1001}), 3599997);

    const struct {
        frame_rate_ratio rate;
        int64_t frames;
    } cases[] = {{{30000, 1001}, 107892}, {{24000, 1001}, 86314}, {{25, 1}, 90000}, {{60000, 1001}, 215784},
                 {{1, 3}, 1200}};
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.rate.num << "/" << row.rate.den);
        for (int64_t frame : {int64_t{0}, int64_t{1}, int64_t{2}, row.frames / 2, row.frames - 1, row.frames}) {
            const int64_t start = frame_start_ms_rounded_up(frame, row.rate);
            EXPECT_EQ(frame_at_ms(start, row.rate), frame);
            EXPECT_EQ(frame_at_ms(start - 1, row.rate), frame - 1);
        }
    }
    EXPECT_FLOAT_EQ(frame_duration_ms({30000, 1001}), 1001.0f / 30.0f);
    EXPECT_FLOAT_EQ(frame_duration_ms({0, 1}), 40.0f);
}

}  // namespace
