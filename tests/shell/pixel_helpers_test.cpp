/*
 * Compares the pixel byte changes and the rounding up to a power of two with tables of literal
 * results. Each in-place function runs on a copy of its input and the whole buffer is compared, so
 * a byte changed beyond the last whole pixel fails too.
 */
#include "shell/pixel_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using bytes = std::vector<uint8_t>;

TEST(pixel_helpers, byte_orders_change_whole_pixels_and_leave_a_trailing_part_alone)
{
    struct in_place_case {
        const char* name;
        void (*change)(uint8_t*, size_t);
        bytes input;
        bytes expected;
    };
    // Two whole pixels and one stray byte (9 bytes for 4-byte pixels, 7 for 3-byte pixels).
    const in_place_case cases[] = {
        {"set_alpha_opaque", set_alpha_opaque, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 255, 5, 6, 7, 255, 9}},
        {"swap_red_blue_rgba", swap_red_blue_rgba, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 2, 1, 4, 7, 6, 5, 8, 9}},
        {"rotate_argb_to_rgba", rotate_argb_to_rgba, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 3, 4, 1, 6, 7, 8, 5, 9}},
        {"swap_red_blue_rgb", swap_red_blue_rgb, {1, 2, 3, 4, 5, 6, 7}, {3, 2, 1, 6, 5, 4, 7}},
    };
    for (const in_place_case& c : cases) {
        bytes buffer = c.input;
        c.change(buffer.data(), buffer.size());
        EXPECT_EQ(buffer, c.expected) << c.name;
    }

    const bytes bgr = {10, 20, 30, 40, 50, 60, 70};
    // The last argument is the output size: 9 bytes hold two 4-byte pixels and one stray byte,
    // which must keep its 0xEE filler. Input byte 70 starts an incomplete pixel and must not
    // appear.
    bytes rgba(9, 0xEE);
    bgr_to_rgba(bgr.data(), rgba.data(), rgba.size());
    EXPECT_EQ(rgba, (bytes{30, 20, 10, 255, 60, 50, 40, 255, 0xEE}));
}

TEST(pixel_helpers, next_power_of_two)
{
    // Zero stays 0 and exact powers come back unchanged. Above 0x80000000 the next power, 2^32,
    // does not fit in 32 bits, so the result is 0.
    const uint32_t cases[][2] = {
        {0, 0},          {1, 1},           {2, 2},           {3, 4},          {5, 8},
        {8, 8},          {1023, 1024},     {1024, 1024},     {1025, 2048},    {0x40000001u, 0x80000000u},
        {0x80000000u, 0x80000000u},        {0x80000001u, 0}, {0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_power_of_two(c[0]), c[1]) << c[0];
    }
}
