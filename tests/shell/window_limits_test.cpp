// Sizes and positions from the settings stay within what the screens and the GL driver allow.

#include "shell/window_limits.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Two screens side by side, the second left of the first; a driver taking 8192-pixel textures.
const size_limits two_screens{wxRect(-1280, 0, 1280 + 1920, 1080), 8192};
// Default limits stand for screens and a driver that are not known yet.
const size_limits unknown{};

TEST(window_limits, sizes_stay_within_the_screens_and_the_largest_texture)
{
    // One wanted size and what each of the three limit functions should make of it.
    struct row {
        const char* what;
        wxSize wanted;
        wxSize window, output, render;
    };
    // The screens span 1280 + 1920 = 3200 by 1080, which bounds window and output sizes. The
    // render size is bounded by the texture limit alone, so 65536 becomes 8192 there. Zero and
    // negative sides rise to 1, each side on its own: INT_MIN by 10 gives 1 by 10.
    const row rows[] = {
        {"ordinary", {1024, 650}, {1024, 650}, {1024, 650}, {1024, 650}},
        {"across both screens", {3200, 1080}, {3200, 1080}, {3200, 1080}, {3200, 1080}},
        {"65536 square", {65536, 65536}, {3200, 1080}, {3200, 1080}, {8192, 8192}},
        {"INT_MAX", {INT_MAX, INT_MAX}, {3200, 1080}, {3200, 1080}, {8192, 8192}},
        {"zero and negative", {0, -5}, {1, 1}, {1, 1}, {1, 1}},
        {"INT_MIN", {INT_MIN, 10}, {1, 10}, {1, 10}, {1, 10}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(limit_window_size(r.wanted, two_screens), r.window) << r.what;
        EXPECT_EQ(limit_output_size(r.wanted, two_screens), r.output) << r.what;
        EXPECT_EQ(limit_render_size(r.wanted, two_screens), r.render) << r.what;
    }
    // The output window becomes a texture too: a driver smaller than the screens limits it.
    EXPECT_EQ(limit_output_size({3000, 900}, size_limits{two_screens.screen_area, 2048}), wxSize(2048, 900));
    // Nothing known, nothing limited but the lower bound.
    EXPECT_EQ(limit_output_size({65536, 0}, unknown), wxSize(65536, 1));
}

TEST(window_limits, positions_keep_part_of_the_window_on_the_screens)
{
    struct row {
        const char* what;
        wxPoint wanted;
        wxSize size;
        wxPoint expected;
    };
    // At least 64 pixels of the window stay on the screens, or its whole side if that is shorter.
    // To the right, x stops at 1920 - 64 = 1856; to the left at -1280 + 64 - 320 = -1536, where
    // the right edge lies at -1216. So -1288 passes unchanged. The INT_MAX rows also guard the
    // arithmetic: adding the window's size to such a position would overflow an int.
    const row rows[] = {
        {"inside", {100, 100}, {320, 240}, {100, 100}},
        {"on the left screen", {-1000, 50}, {320, 240}, {-1000, 50}},
        {"border hidden off the edge", {-1288, -8}, {320, 240}, {-1288, -8}},
        {"far right and down", {INT_MAX, INT_MAX}, {320, 240}, {1920 - 64, 1080 - 64}},
        {"far left and up", {INT_MIN, INT_MIN}, {320, 240}, {-1280 + 64 - 320, 64 - 240}},
        {"a window narrower than the margin", {5000, 0}, {20, 20}, {1920 - 20, 0}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(limit_window_position(r.wanted, r.size, two_screens), r.expected) << r.what;
    }
    // Without a known screen area even an extreme position is left alone.
    EXPECT_EQ(limit_window_position({INT_MAX, 5}, {320, 240}, unknown), wxPoint(INT_MAX, 5));
}

TEST(window_limits, a_limited_value_is_logged_once)
{
    // The clamp functions take no limits as an argument; they use these shared values, which
    // therefore have to be set first.
    set_screen_area(wxRect(0, 0, 1920, 1080));
    set_max_texture_size(16384);
    log_capture log;
    EXPECT_EQ(clamp_output_size("output window size", {65536, 65536}), wxSize(1920, 1080));
    // The same value again is limited again but adds no second line to the log.
    EXPECT_EQ(clamp_output_size("output window size", {65536, 65536}), wxSize(1920, 1080));
    // A position that needs no change logs nothing, so the count below stays at one.
    EXPECT_EQ(clamp_window_position("output window position", {50, 50}, {320, 240}), wxPoint(50, 50));
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Window settings: the output window size 65536 x 65536 is beyond what the screens and the "
                        "graphics driver allow; using 1920 x 1080");
    // The limits outlive the test, so they are emptied again for whatever runs next in this
    // process.
    set_screen_area(wxRect());
    set_max_texture_size(0);
}

}  // namespace
