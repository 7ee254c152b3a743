/*
 * Checks free functions of the shell against small tables of inputs and worked results: time
 * spans, frame rate warnings, processor and alignment checks, layout and scissor arithmetic,
 * colours and loading progress. Where a test loops over a table, it adds the row's input or name
 * to the failure message, so the failing row can be told apart. The progress test is the one that
 * connects an object to the program: it fills load_progress_seam with a recorder and empties it
 * again while the recorder is still alive.
 */
#include "shell/cpu_checks.h"
#include "shell/draw_helpers.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/load_progress.h"
#include "shell/media_warnings.h"
#include "shell/timespan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Fields are hours, minutes and seconds, and each counts only the digits it starts with:
// "7h:15m:20s" is 25200 + 900 + 20 = 26120 seconds. A field that starts with anything else is 0,
// so "-1:00:10" gives 10. A fourth field is ignored, and 24 hours do not wrap to 0.
TEST(shell_helpers, parse_timespan_reads_leading_digits_of_three_fields)
{
    struct span_case {
        const char* text;
        long seconds;
    };
    const span_case cases[] = {
        {"01:30:05", 3600 + 30 * 60 + 5},
        {"2", 2 * 3600},
        {"0:45", 45 * 60},
        {"1:2:3:4", 3600 + 120 + 3},
        {"7h:15m:20s", 7 * 3600 + 15 * 60 + 20},
        {"x:10:", 10 * 60},
        {"", 0},
        {"::", 0},
        {"-1:00:10", 10},
        {"24:00:00", 24 * 3600},
    };
    for (const span_case& c : cases) {
        // GetSeconds gives the whole span in seconds, not just its seconds field, so this one
        // number covers hours and minutes too.
        EXPECT_EQ(parse_timespan(c.text).GetSeconds().ToLong(), c.seconds) << c.text;
    }
}

// Both numbers are milliseconds per frame, media first, and an empty text means no warning. 40 /
// 20 = 2 passes, while 40 / 33.3667 is about 1.2 and warns.
TEST(shell_helpers, framerate_mismatch_text_only_when_the_engine_frame_is_no_multiple)
{
    EXPECT_TRUE(media_framerate_mismatch_text(40, 40, "a.avi").empty());
    EXPECT_TRUE(media_framerate_mismatch_text(20, 40, "a.avi").empty());
    EXPECT_EQ(media_framerate_mismatch_text(33.3667, 40, "clip.mov"),
              "Quality Warning: Media Frame Rate of clip.mov ( 33.3667 ms per frame ) is not a multiple of the video "
              "engine framerate ( 40 ms per frame )");
    // Here the media frame is longer than the engine's: 33.33 / 40 is about 0.83, which is no
    // whole multiple either.
    EXPECT_FALSE(media_framerate_mismatch_text(40, 1000.0 / 30, "b.avi").empty());
}

TEST(shell_helpers, processor_checks)
{
    // SSE2 is bit 26 of the feature bits, whatever the bits around it say.
    struct bits_case {
        uint32_t edx;
        bool sse2;
    };
    // The fourth row sets every bit but 26, and the last two set only a neighbour of it, so a mask
    // that is off by one bit fails.
    const bits_case cases[] = {
        {1u << 26, true}, {0xffffffffu, true}, {0, false}, {~(1u << 26), false}, {1u << 25, false}, {1u << 27, false},
    };
    for (const bits_case& c : cases) {
        EXPECT_EQ(sse2_in_feature_bits(c.edx), c.sse2) << std::hex << c.edx;
    }
#if defined(__x86_64__)
    EXPECT_TRUE(has_sse2()) << "every x86-64 processor has SSE2";
#endif

    // The forced alignment makes the outcome of each offset certain: 0 and 16 are on a 16-byte
    // boundary, while 8 would do for a double but not here.
    alignas(16) unsigned char buffer[48] = {};
    EXPECT_EQ(check_alignment_of(buffer), 0);
    EXPECT_EQ(check_alignment_of(buffer + 16), 0);
    for (int offset : {1, 4, 8, 15}) {
        // Each capture is ended by GetCapturedStdout, so a new one has to start for every offset.
        testing::internal::CaptureStdout();
        EXPECT_EQ(check_alignment_of(buffer + offset), -1) << offset;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Compiler did not align stack variables. \n");
    }
    EXPECT_EQ(check_stack_alignment(), 0);
}

TEST(shell_helpers, fixed_screen_scale_uses_at_least_900_pixels)
{
    // The divisor is the larger of the pixel count and 900. That keeps 0 from dividing by zero,
    // and 1700 gives 289 / 1700 = 0.17.
    EXPECT_DOUBLE_EQ(fixed_screen_scale(900), 289.0 / 900.0);
    EXPECT_DOUBLE_EQ(fixed_screen_scale(600), 289.0 / 900.0);
    EXPECT_DOUBLE_EQ(fixed_screen_scale(0), 289.0 / 900.0);
    EXPECT_DOUBLE_EQ(fixed_screen_scale(1700), 289.0 / 1700.0);
}

TEST(shell_helpers, render_preview_keeps_the_render_aspect_above_the_margin)
{
    struct layout_case {
        const char* name;
        double x1, y1, x2, y2, margin;
        int rw, rh;
        render_preview_layout expected;
    };
    // The margin is taken off at y1 and the centre lies midway in what is left: in the first row
    // (0 + 1 + 4) / 2 = 2.5. The half sizes are those before shrinking, and scale is the room over
    // the height. In "wide shrinks" the room is (2 - 0.5) / 2 = 0.75 against a half height of 1,
    // hence 0.75. In "no room" the room is negative, and the scale stops at 0.
    const layout_case cases[] = {
        // Wide render in a tall box: full width, fits in height.
        {"wide fits", 0, 0, 4, 4, 1, 320, 240, {2, 2.5, 2, 1.5, 1}},
        // Wide render in a flat box: shrunk to the room above the margin.
        {"wide shrinks", 1, 0, 5, 2, 0.5, 200, 100, {3, 1.25, 2, 1, 0.75}},
        // Tall render: full height, width from the aspect, shrunk by the margin.
        {"tall", 0, 0, 4, 4, 1, 100, 200, {2, 2.5, 1, 2, 0.75}},
        // A margin taller than the box leaves nothing to draw.
        {"no room", 0, 0, 4, 1, 2, 320, 240, {2, 1.5, 2, 1.5, 0}},
    };
    for (const layout_case& c : cases) {
        const render_preview_layout got = layout_render_preview(c.x1, c.y1, c.x2, c.y2, c.margin, c.rw, c.rh);
        EXPECT_DOUBLE_EQ(got.center_x, c.expected.center_x) << c.name;
        EXPECT_DOUBLE_EQ(got.center_y, c.expected.center_y) << c.name;
        EXPECT_DOUBLE_EQ(got.half_width, c.expected.half_width) << c.name;
        EXPECT_DOUBLE_EQ(got.half_height, c.expected.half_height) << c.name;
        EXPECT_DOUBLE_EQ(got.scale, c.expected.scale) << c.name;
    }
}

TEST(shell_helpers, scissor_boxes_intersect_and_never_turn_negative)
{
    // The default state brings no box to intersect with, so the two corners passed in become
    // origin and size unchanged: 110 - 10 = 100 wide, 70 - 20 = 50 high.
    scissor_state off;
    const scissor_state first = narrowed_scissor_box(off, 10, 20, 110, 70);
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(first.x, 10);
    EXPECT_EQ(first.y, 20);
    EXPECT_EQ(first.width, 100);
    EXPECT_EQ(first.height, 50);

    // The first box spans 10 to 110 and 20 to 70. Cut with 50 to 200 and 0 to 40, this leaves 50
    // to 110 and 20 to 40, so 60 by 20.
    const scissor_state inner = narrowed_scissor_box(first, 50, 0, 200, 40);
    EXPECT_EQ(inner.x, 50);
    EXPECT_EQ(inner.y, 20);
    EXPECT_EQ(inner.width, 60);
    EXPECT_EQ(inner.height, 20);

    // Without a floor the width would be 110 - 300 = -190, and OpenGL rejects a negative scissor
    // size.
    const scissor_state apart = narrowed_scissor_box(first, 300, 300, 400, 400);
    EXPECT_EQ(apart.width, 0);
    EXPECT_EQ(apart.height, 0);
}

TEST(shell_helpers, pulsing_offset_ramps_once_per_second)
{
    // The milliseconds within the second, less 500, are scaled by 0.001 * 0.3: 0 gives -0.15 and
    // 999 gives 0.1497, then the ramp starts over. 123456 leaves 456.
    EXPECT_FLOAT_EQ(pulsing_offset(0), -0.15f);
    EXPECT_FLOAT_EQ(pulsing_offset(500), 0.0f);
    EXPECT_FLOAT_EQ(pulsing_offset(999), static_cast<float>(499 * 0.001 * 0.3));
    EXPECT_FLOAT_EQ(pulsing_offset(123456), pulsing_offset(456));
}

TEST(shell_helpers, rgba_color_constructors_and_depth_offset_defaults)
{
    const rgba_color grey(0.5);
    const rgba_color rgb(0.1, 0.2, 0.3);
    const rgba_color full(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(std::vector<float>({grey.r, grey.g, grey.b, grey.a}), std::vector<float>({0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(std::vector<float>({rgb.r, rgb.g, rgb.b, rgb.a}), std::vector<float>({0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_FLOAT_EQ(full.a, 0.4f);
    const depth_offset depth;
    EXPECT_EQ(depth.offset, 0.0);
    EXPECT_EQ(depth.step, 0.01);
}

namespace {

// Writes every call as a line of text with its argument, so one comparison checks the target, the
// value and the order. std::to_string prints six decimals, hence "0.250000".
class recording_progress : public load_progress_target {
public:
    void set_text1(const wxString& text) override { calls.push_back("text1 " + text.ToStdString()); }
    void set_text2(const wxString& text) override { calls.push_back("text2 " + text.ToStdString()); }
    void set_progress1(double fraction) override { calls.push_back("progress1 " + std::to_string(fraction)); }
    void set_progress2(double fraction) override { calls.push_back("progress2 " + std::to_string(fraction)); }
    std::vector<std::string> calls;
};

}  // namespace

TEST(shell_helpers, progress_forwards_reach_the_open_window_only)
{
    // Nothing has filled the seam yet, so these two calls must return without a target to forward
    // to.
    progress_set_text1("nobody listens");
    progress_set_fraction2(0.5);

    recording_progress window;
    load_progress_seam.fill(&window);
    progress_set_text1("Loading");
    progress_set_text2("Check File: a.png");
    progress_set_fraction1(0.25);
    progress_set_fraction2(0.75);
    // The seam holds the address of a local object and has to be emptied before that object goes.
    // The window still exists for the next call, so a text that slipped through would show up in
    // calls.
    load_progress_seam.fill(nullptr);
    progress_set_text2("after close");

    EXPECT_EQ(window.calls, (std::vector<std::string>{"text1 Loading", "text2 Check File: a.png",
                                                      "progress1 0.250000", "progress2 0.750000"}));
}
