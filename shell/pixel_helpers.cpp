/*
 * Rewrites pixel buffers byte by byte and rounds texture sides up to powers of two.
 */
#include "shell/pixel_helpers.h"

#include <utility>

void set_alpha_opaque(uint8_t* pixels, size_t length)
{
    // Comparing i + 4 with the length keeps the last write inside the buffer: for 10 bytes the
    // loop handles 0 to 7 and leaves two.
    for (size_t i = 0; i + 4 <= length; i += 4) {
        pixels[i + 3] = 255;
    }
}

void bgr_to_rgba(const uint8_t* input, uint8_t* output, size_t length)
{
    // The input must hold three bytes for each four of output, so a length of 8 reads 6.
    for (size_t in = 0, out = 0; out + 4 <= length; in += 3, out += 4) {
        output[out] = input[in + 2];
        output[out + 1] = input[in + 1];
        output[out + 2] = input[in];
        output[out + 3] = 255;
    }
}

void swap_red_blue_rgba(uint8_t* pixels, size_t length)
{
    for (size_t i = 0; i + 4 <= length; i += 4) {
        std::swap(pixels[i], pixels[i + 2]);
    }
}

void rotate_argb_to_rgba(uint8_t* pixels, size_t length)
{
    for (size_t i = 0; i + 4 <= length; i += 4) {
        const uint8_t first = pixels[i];
        pixels[i] = pixels[i + 1];
        pixels[i + 1] = pixels[i + 2];
        pixels[i + 2] = pixels[i + 3];
        pixels[i + 3] = first;
    }
}

void swap_red_blue_rgb(uint8_t* pixels, size_t length)
{
    for (size_t i = 0; i + 3 <= length; i += 3) {
        std::swap(pixels[i], pixels[i + 2]);
    }
}

uint32_t next_power_of_two(uint32_t n)
{
    // Past the largest power the shift below would wrap to 0 and the loop would never end.
    if (n == 0 || n > 0x80000000u) {
        return 0;
    }
    uint32_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}
