#pragma once
// Sunrise and sunset for a date and a place on Earth, from a simple model of the sun's orbit (mean
// anomaly, eccentricity, obliquity of the ecliptic, sidereal time), good to a minute or two for
// dates near the year 2000. Angles in degrees; no state.

#include <cstdint>

// Days since 31 December 1999 (1 January 2000 gives 1), month 1..12.
int32_t sun_day_number(int year, int month, int day);

// Rise and set of the sun's upper limb crossing the altitude (degrees; -35/60 allows for
// refraction), in hours of universal time; they may lie below 0 or above 24 away from longitude 0.
// Longitude in degrees east, latitude in degrees north. Answers 0 when the sun rises and sets; -1
// when it stays below the altitude all day (rise and set are then the meridian passage); +1 when
// it stays above all day (rise and set are the meridian passage -12 h and +12 h).
int sun_rise_set(int year, int month, int day, double longitude, double latitude, double altitude, double& rise,
                 double& set);

// The altitude the timer uses: the usual allowance for refraction.
constexpr double sun_refraction_altitude = -35.0 / 60.0;
