/*
 * Works out when the sun crosses a given altitude on one date at one place. sun_rise_set turns the
 * date into a day count, asks sun_position for the sun's place in the sky, finds the meridian
 * passage from sidereal time and lays an arc of equal length before and after it. The sun is
 * placed once, for local noon, and both times rest on that one place.
 */
#include "control/sun_times.h"

#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degrees = 180.0 / pi;
constexpr double radians = pi / 180.0;

double sind(double x) { return std::sin(x * radians); }
double cosd(double x) { return std::cos(x * radians); }
double atan2d(double y, double x) { return std::atan2(y, x) * degrees; }
double acosd(double x) { return std::acos(x) * degrees; }
// Into 0..360.
double revfix(double x) { return x - 360.0 * std::floor(x / 360.0); }
// Into -180..180.
double rev180(double x) { return x - 360.0 * std::floor(x / 360.0 + 0.5); }

struct sun_place {
    double right_ascension;
    double declination;
    double distance;  // astronomical units
};

sun_place sun_position(double d)
{
    const double mean_anomaly = revfix(356.047 + 0.9856002585 * d);
    const double perihelion = 282.9404 + 0.0000470935 * d;
    const double eccentricity = 0.016709 - 0.000000001151 * d;
    // A single correction step instead of an iteration; with an eccentricity near 0.017 the
    // remaining error is small.
    const double eccentric_anomaly =
        mean_anomaly + eccentricity * degrees * sind(mean_anomaly) * (1.0 + eccentricity * cosd(mean_anomaly));
    double x = cosd(eccentric_anomaly) - eccentricity;
    double y = std::sqrt(1.0 - eccentricity * eccentricity) * sind(eccentric_anomaly);
    const double distance = std::sqrt(x * x + y * y);
    double longitude = atan2d(y, x) + perihelion;
    // atan2d gives at most 180 and the perihelion is near 283, so one subtraction is enough.
    if (longitude >= 360.0) {
        longitude -= 360.0;
    }
    x = distance * cosd(longitude);
    y = distance * sind(longitude);
    const double obliquity = 23.4393 - 0.0000003563 * d;
    const double z = y * sind(obliquity);
    y = y * cosd(obliquity);
    return sun_place{atan2d(y, x), atan2d(z, std::sqrt(x * x + y * y)), distance};
}

}  // namespace

int32_t sun_day_number(int year, int month, int day)
{
    // The divisions must stay integer ones. (month + 9) / 12 is 0 up to February and 1 from March,
    // which lets a leap day count only once it has passed: 1 March 2000 gives 734000 - 3501 + 91 +
    // 1 - 730530 = 61.
    return 367 * year - (7 * (year + (month + 9) / 12)) / 4 + (275 * month) / 9 + day - 730530;
}

int sun_rise_set(int year, int month, int day, double longitude, double latitude, double altitude, double& rise,
                 double& set)
{
    // Local noon of the date.
    const double d = sun_day_number(year, month, day) + 0.5 - longitude / 360.0;
    const double sidereal = revfix(revfix(818.9874 + 0.985647352 * d) + 180.0 + longitude);
    const sun_place sun = sun_position(d);
    // The sky turns 15 degrees an hour. At 90 degrees east the difference is about 90, so the
    // passage falls near 6 h universal time.
    const double south = 12.0 - rev180(sidereal - sun.right_ascension) / 15.0;
    // The upper limb counts.
    const double limb = altitude - 0.2666 / sun.distance;
    const double cos_arc = (sind(limb) - sind(latitude) * sind(sun.declination)) /
                           (cosd(latitude) * cosd(sun.declination));
    int result = 0;
    double arc = 0.0;
    // The first two cases keep acosd's argument strictly between -1 and 1. A ratio of 0 gives 90
    // degrees, so 6 hours on either side of the passage.
    if (cos_arc >= 1.0) {
        result = -1;
    } else if (cos_arc <= -1.0) {
        result = 1;
        arc = 12.0;
    } else {
        arc = acosd(cos_arc) / 15.0;
    }
    rise = south - arc;
    set = south + arc;
    return result;
}
