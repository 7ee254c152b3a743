/*
 * Computes animated values directly from the elapsed share of a run, so skipped frames do not
 * shift the course of the ramps. start fixes the end value and end time; evaluate_at follows the
 * curve until then and afterwards clears the curve type. Only the ping-pong curve builds on
 * earlier runs, through count and base_value.
 */
#include "widgets/qel_valueanimator.h"

#include "shell/frame_values.h"
#include "widgets/qel_random.h"

#include <cmath>

namespace {

double fractional_part(double v)
{
    return v - std::floor(v);
}

// 0..1; NaN gives 0.
double clamp_unit(double v)
{
    if (v > 1.0) {
        return 1.0;
    }
    if (v >= 0.0) {
        return v;
    }
    return 0.0;
}

double random_unit()
{
    return static_cast<double>(qel_rand()) / qel_rand_max;
}

}  // namespace

double qel_valueanimator::ping_pong(double v)
{
    const double whole = std::trunc(v);
    // 1.25 has an odd whole part and gives 0.75; 2.25 gives 0.25.
    const bool even = std::fmod(whole, 2.0) == 0.0;
    const double f = fractional_part(v);
    return even ? f : 1.0 - f;
}

void qel_valueanimator::start(double t, double v, double c, double d, double e, int type)
{
    start_value = v;
    start_time = t;
    parameter = c;
    amount = e;
    duration = d;
    // A new duration or amount begins a new series; repeating both carries the old one on, even
    // from another v.
    if (d != last_duration || e != last_amount) {
        count = 0;
        base_value = v;
        last_amount = e;
        last_duration = d;
    }
    ++count;
    curve_type = type;
    end_time = t + d;
    switch (type) {
    case 0:
        end_value = v;
        break;
    case 1:
        end_value = c;
        break;
    case 2:
        end_value = 1.0 - c;
        break;
    case 3:
    case 7:
    case 8:
        end_value = e;
        break;
    case 4:
        end_value = clamp_unit(v + e);
        break;
    case 5:
        end_value = fractional_part(v + e);
        break;
    case 6:
        // With base 0 and e = 0.4 the third start ends at ping_pong(1.2) = 0.8.
        end_value = ping_pong(base_value + e * count);
        break;
    default:
        break;
    }
}

double qel_valueanimator::evaluate()
{
    return evaluate_at(frame_time.load());
}

double qel_valueanimator::evaluate_at(int64_t now)
{
    const double t = static_cast<double>(now);
    // Tested first, so that a run of duration 0 ends from its start time on without reaching the
    // division.
    if (t >= end_time) {
        curve_type = 0;
        return end_value;
    }
    if (curve_type <= 0 || curve_type > 8) {
        return 0.0;
    }
    const double p = (t - start_time) / duration;
    const double s = p * amount;
    double result = 0.0;
    switch (curve_type) {
    case 1:
    case 2:
        result = start_value;
        break;
    case 3:
        result = start_value + p * (end_value - start_value);
        break;
    case 4:
        result = clamp_unit(start_value + s);
        break;
    case 5:
        result = fractional_part(start_value + s);
        break;
    case 6:
        // count - 1 completed runs are added, so a run begins where the previous one ended.
        result = ping_pong(base_value + s + amount * (count - 1));
        break;
    case 7:
        result = start_value + p * (end_value - start_value) + random_unit() * 0.1;
        break;
    case 8:
        result = random_unit();
        break;
    default:
        break;
    }
    // The noise of type 7 only adds, up to 0.1, and could pass 1 without this.
    return clamp_unit(result);
}
