// Sunrise and sunset against published times (local clock time, rounded to the minute, as almanacs
// and weather services print them) for places north and south, east and west, and the polar cases.
#include "control/sun_times.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(sun_times, rise_and_set_lie_within_a_minute_of_published_times)
{
    struct place {
        const char* name;
        double latitude;
        double longitude;
        int year, month, day;
        // Hours from universal time to the local clock on that date.
        int zone;
        int rise_hour, rise_minute, set_hour, set_minute;
    };
    const place places[] = {
        {"London, summer solstice", 51.5074, -0.1278, 2010, 6, 21, 1, 4, 43, 21, 21},
        {"New York, summer solstice", 40.7128, -74.0060, 2010, 6, 21, -4, 5, 25, 20, 31},
        {"Sydney, winter solstice", -33.8688, 151.2093, 2010, 6, 21, 10, 7, 0, 16, 54},
        {"Berlin, winter solstice", 52.52, 13.405, 2010, 12, 21, 1, 8, 15, 15, 54},
    };
    for (const place& p : places) {
        double rise = 0.0;
        double set = 0.0;
        ASSERT_EQ(sun_rise_set(p.year, p.month, p.day, p.longitude, p.latitude, sun_refraction_altitude, rise, set), 0)
            << p.name;
        // Minutes of the local day; New York's sunset falls after midnight universal time.
        const double rise_minutes = std::fmod((rise + p.zone) * 60.0 + 1440.0, 1440.0);
        const double set_minutes = std::fmod((set + p.zone) * 60.0 + 1440.0, 1440.0);
        EXPECT_NEAR(rise_minutes, p.rise_hour * 60 + p.rise_minute, 1.0) << p.name;
        EXPECT_NEAR(set_minutes, p.set_hour * 60 + p.set_minute, 1.0) << p.name;
    }
}

TEST(sun_times, the_model_gives_its_own_reference_figures_and_the_polar_cases)
{
    EXPECT_EQ(sun_day_number(2000, 1, 1), 1);
    EXPECT_EQ(sun_day_number(1999, 12, 31), 0);
    double rise = 0.0;
    double set = 0.0;
    ASSERT_EQ(sun_rise_set(2010, 6, 21, 13.5, 52.5, sun_refraction_altitude, rise, set), 0);
    EXPECT_NEAR(rise, 2.712, 0.001);
    EXPECT_NEAR(set, 19.546, 0.001);
    ASSERT_EQ(sun_rise_set(2010, 12, 21, 13.5, 52.5, sun_refraction_altitude, rise, set), 0);
    EXPECT_NEAR(rise, 7.238, 0.001);
    EXPECT_NEAR(set, 14.896, 0.001);

    // Polar night: rise and set are both the meridian passage.
    EXPECT_EQ(sun_rise_set(2010, 12, 21, 0.0, 80.0, sun_refraction_altitude, rise, set), -1);
    EXPECT_DOUBLE_EQ(rise, set);
    EXPECT_NEAR(rise, 12.0, 0.5);
    // Midnight sun: a whole day around the meridian passage.
    EXPECT_EQ(sun_rise_set(2010, 6, 21, 0.0, 80.0, sun_refraction_altitude, rise, set), 1);
    EXPECT_NEAR(set - rise, 24.0, 1e-9);
}

}  // namespace
