/*
 * Computes pivot grids, rotations, soft-edge ramps, blended animation states and moved selections
 * from plain values. The functions do not call one another and keep no state between calls. The
 * grid and the selection step share one list order, column by column, so a step of n changes the
 * column and a step of 1 the row.
 */
#include "keystone/keystone_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

std::vector<keystone_grid_point> keystone_grid_layout(int n, int kind, float overlap, const keystone_box& position,
                                                      const keystone_box& texture)
{
    std::vector<keystone_grid_point> points;
    // Also keeps the divisor n - 1 above zero.
    if (n < 2) {
        return points;
    }
    points.reserve(static_cast<size_t>(n) * static_cast<size_t>(n));
    // The overlap is a share of the box's width: for u from 0.25 to 0.5 and an overlap of 0.2,
    // widen is 0.05 and the last column gets u 0.55. Positions are not widened.
    const double widen = double(texture.x1 - texture.x0) * overlap;
    for (int c = 1; c <= n; ++c) {
        for (int r = 1; r <= n; ++r) {
            keystone_grid_point p;
            p.s = double(c - 1) / (n - 1);
            p.t = double(r - 1) / (n - 1);
            p.u = texture.x0 + p.s * (texture.x1 - texture.x0);
            if (c == 1 && (kind == keystone_kind_widened_left || kind == keystone_kind_widened_both)) {
                p.u -= widen;
            }
            if (c == n && (kind == keystone_kind_widened_right || kind == keystone_kind_widened_both)) {
                p.u += widen;
            }
            p.v = texture.y0 + p.t * (texture.y1 - texture.y0);
            p.x = float(position.x0 + p.s * (position.x1 - position.x0));
            p.y = float(position.y0 + p.t * (position.y1 - position.y0));
            points.push_back(p);
        }
    }
    return points;
}

void keystone_rotate(std::vector<std::array<float, 2>>& points, double turn, double aspect)
{
    // The negated comparison also turns away a NaN aspect, which would spoil every point.
    if (turn == 0.0 || !(aspect > 0.0)) {
        return;
    }
    const double d = turn * (3.14159265358979f / 18.0f);
    for (std::array<float, 2>& p : points) {
        // Dividing by the aspect puts x into the same unit as y, so the turn keeps shapes; the
        // result is multiplied back.
        const float x = float(p[0] / aspect);
        const float y = p[1];
        const float r = std::sqrt(x * x + y * y);
        // The angle is measured from the y axis towards x. With aspect 1 and a turn of 9, which is
        // 90 degrees, (0, 1) moves to (1, 0).
        const double angle = std::atan2(double(x), double(y));
        p[0] = float(std::sin(angle + d) * r * aspect);
        p[1] = float(std::cos(angle + d) * r);
    }
}

std::array<uint8_t, 256> keystone_softedge_ramp(int kind, const std::function<double(double)>& curve)
{
    std::array<uint8_t, 256> alphas{};
    for (int i = 0; i < 256; ++i) {
        const double t = kind == keystone_kind_softedge ? i / 256.0 : 1.0 - i / 256.0;
        const double c = curve ? curve(t) : t;
        // With no curve, texel 128 of kind 5 has c = 0.5, and 0.55^5 x 255 is 12.8, stored as 12.
        // Full alpha is reached from c = 1 / 1.1 on. A curve value that is not finite gives 0.
        const double a = std::isfinite(c) ? std::clamp(std::pow(1.1 * c, 5.0), 0.0, 1.0) : 0.0;
        alphas[static_cast<size_t>(i)] = static_cast<uint8_t>(a * 255.0);
    }
    return alphas;
}

bool keystone_interpolate_states(const std::vector<keystone_pivot_animateable>& states, float t,
                                 keystone_pivot_animateable& out)
{
    // Written as a negation so that a NaN time is refused as well.
    if (!(t >= 0.0f) || states.empty()) {
        return false;
    }
    const double count = double(states.size());
    const double lo = std::max(0.0, std::floor(double(t)));
    // Capping at the last state holds it for the final stretch: with three states, t = 2.5 blends
    // state 2 with itself.
    const double hi = std::min(std::ceil(double(t)), count - 1.0);
    if (lo >= count || hi >= count) {
        return false;
    }
    const float f = float(t - lo);
    const keystone_pivot_animateable& a = states[static_cast<size_t>(lo)];
    const keystone_pivot_animateable& b = states[static_cast<size_t>(hi)];
    out.red = a.red + f * (b.red - a.red);
    out.green = a.green + f * (b.green - a.green);
    out.blue = a.blue + f * (b.blue - a.blue);
    out.alpha = a.alpha + f * (b.alpha - a.alpha);
    const float ax = float(a.x);
    const float ay = float(a.y);
    out.x = ax + f * (float(b.x) - ax);
    out.y = ay + f * (float(b.y) - ay);
    return true;
}

std::vector<bool> keystone_step_selection(const std::vector<bool>& selected, int n, int key)
{
    int step = 0;
    switch (key) {
    case keystone_key_left:
        step = -n;
        break;
    case keystone_key_up:
        step = 1;
        break;
    case keystone_key_right:
        step = n;
        break;
    case keystone_key_down:
        step = -1;
        break;
    default:
        return selected;
    }
    std::vector<bool> result = selected;
    const size_t count = selected.size();
    const size_t distance = static_cast<size_t>(std::abs(step));
    // Walk position i of the list copy (reversed for a positive step) is list index at(i).
    const auto at = [&](size_t i) { return step > 0 ? count - 1 - i : i; };
    for (size_t i = 0; i < count; ++i) {
        if (!selected[at(i)]) {
            continue;
        }
        if (i < distance) {
            // Only the first places of the walk can leave the list, so a stop comes before
            // anything has moved and the selection returns unchanged.
            break;
        }
        // Clearing before setting, in this walk order, lets neighbours move together: with pivots
        // 0 and 1 selected, up clears 1 and sets 2, then clears 0 and sets 1. The opposite order
        // would clear 1 again.
        result[at(i)] = false;
        result[at(i - distance)] = true;
    }
    return result;
}
