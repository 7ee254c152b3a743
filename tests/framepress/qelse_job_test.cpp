/*
 * Checks how encoding times are estimated and written out. A counting factory hands fake movies to
 * the estimate cache, so the tests see both the resulting times and how often a movie was opened.
 * Estimates are in milliseconds, the unit the formatter takes.
 */
#include "framepress/qelse_estimate_cache.h"
#include "framepress/qelse_job.h"
#include "tests/framepress/fake_decoder.h"

#include <gtest/gtest.h>

// Days, hours, minutes and seconds, with fractions of a second dropped and negative spans shown as
// zero: 90061000 ms is 86400 + 3600 + 60 + 1 seconds.
TEST(Jobs, TimeSpans)
{
    const struct {
        int64_t ms;
        const char* text;
    } rows[] = {{0, "0:00:00:00"},          {999, "0:00:00:00"},     {395000, "0:00:06:35"},
                {3600000, "0:01:00:00"},    {90061000, "1:01:01:01"}, {-5000, "0:00:00:00"},
                {int64_t(40) * 86400000, "40:00:00:00"}};
    for (const auto& row : rows) {
        EXPECT_EQ(qelse_format_time_span(row.ms), row.text) << row.ms;
    }
}

TEST(Jobs, EstimatesFromTheMovieAndTheQuality)
{
    fake_movie movie;
    movie.width = 1920;
    movie.height = 1080;
    movie.frames = 1000;
    movie.rate = 25.0;
    fake_movie broken = movie;
    broken.open_result = movie_file_open_error;
    int opened = 0;
    qelse_estimate_cache cache([&](const std::string& path) {
        ++opened;
        return (path == "broken" ? broken : movie).factory()(path);
    });

    qelse_job job;
    job.path = "clip";
    // 1920 x 1080 x 1000 / 5,242,880 = 395 whole seconds.
    EXPECT_EQ(cache.estimate_job_time(job), 395000);
    const int64_t expected[qelse_quality_count] = {395000, 1800000, 8775000, 20250000};
    for (int quality = 0; quality < qelse_quality_count; ++quality) {
        job.quality = quality;
        EXPECT_EQ(cache.estimate_job_time(job), expected[quality]) << qelse_quality_name(quality);
    }
    // Five estimates shared one opening, because the quality is applied to facts kept for the
    // path.
    EXPECT_EQ(opened, 1);
    qelse_estimate_cache::movie_facts facts;
    ASSERT_TRUE(cache.facts("clip", &facts));
    EXPECT_EQ(facts.ms_per_frame, 40);
    EXPECT_EQ(facts.frames, 1000);

    // A movie that does not open is estimated at 0 and tried again next time.
    job.path = "broken";
    EXPECT_EQ(cache.estimate_job_time(job), 0);
    EXPECT_EQ(cache.estimate_job_time(job), 0);
    // One opening for "clip" and two for "broken"; asking for the facts added none.
    EXPECT_EQ(opened, 3);
}
