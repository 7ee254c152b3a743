#include "media/movie_frame_times.h"

namespace {

// floor(a x b / c) for c > 0, through 128-bit products.
int64_t scaled_floor(int64_t a, int64_t b, int64_t c)
{
    const __int128 product = static_cast<__int128>(a) * b;
    __int128 quotient = product / c;
    if (product % c != 0 && product < 0) {
        --quotient;
    }
    return static_cast<int64_t>(quotient);
}

bool valid(frame_rate_ratio rate)
{
    return rate.num > 0 && rate.den > 0;
}

}  // namespace

int64_t frame_start_100ns(int64_t frame, frame_rate_ratio rate)
{
    if (!valid(rate)) {
        return 0;
    }
    return -scaled_floor(-frame, rate.den * 10000000, rate.num);
}

int64_t frame_at_100ns(int64_t time, frame_rate_ratio rate)
{
    if (!valid(rate)) {
        return 0;
    }
    // The largest n with n x den x 1e7 / num <= time.
    return scaled_floor(time, rate.num, rate.den * 10000000);
}

int64_t frame_start_ms_rounded_up(int64_t frame, frame_rate_ratio rate)
{
    if (!valid(rate)) {
        return 0;
    }
    return -scaled_floor(-frame, rate.den * 1000, rate.num);
}

float frame_duration_ms(frame_rate_ratio rate)
{
    if (!valid(rate)) {
        return 40.0f;
    }
    return static_cast<float>(1000.0 * static_cast<double>(rate.den) / static_cast<double>(rate.num));
}
