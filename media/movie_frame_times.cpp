/*
 * Converts between milliseconds and frame numbers in integers, and gives a frame's length as a
 * float.
 */
#include "media/movie_frame_times.h"

namespace {

// floor(a x b / c) for c > 0, through 128-bit products.
int64_t scaled_floor(int64_t a, int64_t b, int64_t c)
{
    const __int128 product = static_cast<__int128>(a) * b;
    __int128 quotient = product / c;
    // Division cuts towards zero, so a negative product with a remainder goes one lower: -7 / 2
    // gives -3, its floor is -4.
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

int64_t frame_at_ms(int64_t milliseconds, frame_rate_ratio rate)
{
    if (!valid(rate)) {
        return 0;
    }
    return scaled_floor(milliseconds, rate.num, rate.den * 1000);
}

int64_t frame_start_ms_rounded_up(int64_t frame, frame_rate_ratio rate)
{
    if (!valid(rate)) {
        return 0;
    }
    // Negating twice turns the floor into a ceiling: frame 1 at 30000/1001 starts at 33.37 ms and
    // gives 34.
    return -scaled_floor(-frame, rate.den * 1000, rate.num);
}

float frame_duration_ms(frame_rate_ratio rate)
{
    if (!valid(rate)) {
        return 40.0f;
    }
    return static_cast<float>(1000.0 * static_cast<double>(rate.den) / static_cast<double>(rate.num));
}
