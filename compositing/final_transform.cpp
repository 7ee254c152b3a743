#include "compositing/final_transform.h"

#include <algorithm>
#include <cmath>

namespace {

const double radians_per_degree = 3.14159265358979323846 / 180.0;
const double smallest_factor = 1e-7;

// Out-of-range or NaN slider values fall back to the given value.
double finite_or(double x, double fallback)
{
    return std::isfinite(x) ? x : fallback;
}

}  // namespace

qel_matrix4 final_transform_matrix(const qel_final_transform& t, int render_width, int render_height)
{
    const double a = static_cast<double>(std::max(render_width, 1)) / static_cast<double>(std::max(render_height, 1));
    const double s = 5.0 * std::max(finite_or(t.scale, 0.2), smallest_factor);
    const double k = 2.0 * std::max(finite_or(t.scale_xy, 0.5), smallest_factor);
    const double angle = 360.0 * finite_or(t.rotation, 0.0) * radians_per_degree;
    const double c = std::cos(angle);
    const double n = std::sin(angle);
    // scale(1/a, 1) rotate scale(a, 1) = [[c, -n / a], [a n, c]], then scale(s / k, s k).
    const double sx = s / k;
    const double sy = s * k;
    qel_matrix4 m{};
    m[0] = c * sx;
    m[1] = a * n * sx;
    m[4] = -n / a * sy;
    m[5] = c * sy;
    m[10] = 1.0;
    m[12] = 2.0 * finite_or(t.translation_x, 0.5) - 1.0;
    m[13] = 2.0 * finite_or(t.translation_y, 0.5) - 1.0;
    m[15] = 1.0;
    return m;
}
