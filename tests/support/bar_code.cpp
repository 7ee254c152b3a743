/*
 * Averages the brightness at the centre of cells in a 6 by 4 grid, starting at the picture's top
 * left, and turns them into bits. The first row must alternate white and black before the sixteen
 * number bits are read, and two parity cells must then agree, so a picture that fails either test
 * yields -1.
 */
#include "tests/support/bar_code.h"

namespace {
constexpr int columns = 6;
constexpr int rows = 4;
}  // namespace

int read_bar_code(const uint8_t* pixels, int width, int height, int stride, int bytes_per_pixel, bool bottom_up)
{
    const int c = width / 10;
    // Six columns of a tenth of the width fit by construction, so only the height needs a check.
    if (!pixels || c < 2 || rows * c > height || bytes_per_pixel < 1) {
        return -1;
    }
    const int half = c / 4 > 0 ? c / 4 : 1;
    auto white = [&](int row, int column) {
        const int cx = column * c + c / 2;
        const int cy = row * c + c / 2;
        long total = 0;
        long count = 0;
        for (int y = cy - half; y < cy + half; ++y) {
            const int line = bottom_up ? height - 1 - y : y;
            const uint8_t* base = pixels + static_cast<long>(line) * stride;
            for (int x = cx - half; x < cx + half; ++x) {
                const uint8_t* p = base + static_cast<long>(x) * bytes_per_pixel;
                total += bytes_per_pixel >= 3 ? (p[0] + p[1] + p[2]) : 3 * p[0];
                ++count;
            }
        }
        return total > 3 * 128 * count;
    };
    for (int column = 0; column < columns; ++column) {
        if (white(0, column) != (column % 2 == 0)) {
            return -1;
        }
    }
    int number = 0;
    int even = 0;
    int odd = 0;
    for (int k = 0; k < 16; ++k) {
        const int bit = white(1 + k / columns, k % columns) ? 1 : 0;
        number |= bit << k;
        (k % 2 == 0 ? even : odd) ^= bit;
    }
    // Bits 0, 2 and 3 set give 13, with even parity 0 and odd parity 1.
    if ((white(1 + 16 / columns, 16 % columns) ? 1 : 0) != even || (white(1 + 17 / columns, 17 % columns) ? 1 : 0) != odd) {
        return -1;
    }
    return number;
}
