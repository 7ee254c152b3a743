#pragma once
// Pixel byte orders, changed in place, and texture sizes. Lengths are in bytes; a trailing part
// that is not a whole pixel is left alone.

#include <cstddef>
#include <cstdint>

// Byte 3 of every 4-byte pixel := 255.
void set_alpha_opaque(uint8_t* pixels, size_t length);
// 3-byte pixels in, 4-byte pixels out (separate buffers; length is the output's): output bytes
// := input bytes 2, 1, 0 and 255.
void bgr_to_rgba(const uint8_t* input, uint8_t* output, size_t length);
// Bytes 0 and 2 of every 4-byte pixel exchanged.
void swap_red_blue_rgba(uint8_t* pixels, size_t length);
// Bytes 1, 2, 3, 0 of every 4-byte pixel become bytes 0, 1, 2, 3.
void rotate_argb_to_rgba(uint8_t* pixels, size_t length);
// Bytes 0 and 2 of every 3-byte pixel exchanged.
void swap_red_blue_rgb(uint8_t* pixels, size_t length);

// The smallest power of two not below n (1 gives 1, 5 gives 8); 0 gives 0, and so does an n above
// the largest 32-bit power of two.
uint32_t next_power_of_two(uint32_t n);
