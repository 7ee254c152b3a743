// The zoom and pan control without GL: zoom steps per frame within 50..1000 %, panning, typed
// percentages, the press halves and the reset by double click.
#include "widgets/qel_zoompanctrl.h"

#include "shell/frame_values.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class zoompan_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These two are program-wide values rather than members, so they are set afresh before
        // each test; event() repeats the same 200 by 100.
        canvas_width = 200;
        canvas_height = 100;
        registry = std::make_unique<qel_widgetregistry>();
    }
    // The controls are locals of the test bodies, so they are gone before the registry is dropped
    // here.
    void TearDown() override { registry.reset(); }

    static qel_pointer_event event(int code, int x, int y)
    {
        qel_pointer_event e;
        e.canvas_width = 200;
        e.canvas_height = 100;
        e.code = code;
        e.x = x;
        e.y = y;
        return e;
    }

    std::unique_ptr<qel_widgetregistry> registry;
};

TEST_F(zoompan_test, zoom_steps_follow_the_pointer_and_stay_bounded)
{
    qel_zoompanctrl control;
    control.screen_rect = qel_rect{100, 0, 120, 40};
    // The middle of the rectangle lies at y 20: a press at y 10 chooses zooming, one at y 30, as
    // in the next test, panning.
    control.on_pointer_event(event(qel_code_press, 110, 10));
    ASSERT_TRUE(control.zoom_mode);

    std::vector<int32_t> growing;
    for (int i = 0; i < 6; ++i) {
        control.drag_step(0, 10);
        growing.push_back(control.zoom_field.get_int());
    }
    // A step adds 5 % to the whole percentage left by the step before and drops the fraction: 115
    // grows to 120.75 and is kept as 120, where unrounded compounding would give 121.
    EXPECT_EQ(growing, (std::vector<int32_t>{105, 110, 115, 120, 126, 132}));
    for (int i = 0; i < 100; ++i) {
        control.drag_step(0, 10);
    }
    EXPECT_EQ(control.zoom_field.get_int(), 1000);
    EXPECT_DOUBLE_EQ(control.scale_x, 10.0);
    EXPECT_DOUBLE_EQ(control.scale_y, 10.0);

    // No new press follows, yet the next drags zoom: reset() restores 100 % and leaves zoom mode
    // on.
    control.reset();
    std::vector<int32_t> shrinking;
    for (int i = 0; i < 4; ++i) {
        control.drag_step(0, -10);
        shrinking.push_back(control.zoom_field.get_int());
    }
    EXPECT_EQ(shrinking, (std::vector<int32_t>{94, 89, 84, 79}));
    for (int i = 0; i < 100; ++i) {
        control.drag_step(0, -10);
    }
    EXPECT_DOUBLE_EQ(control.scale_x, 0.5);

    // Within 3 pixels nothing changes.
    control.drag_step(5, 3);
    control.drag_step(5, -3);
    EXPECT_DOUBLE_EQ(control.scale_x, 0.5);
    // The 5 pixels sideways do not pan either, as zoom mode is still on.
    EXPECT_DOUBLE_EQ(control.pan_x, 0.0);
}

TEST_F(zoompan_test, panning_typing_and_reset)
{
    qel_zoompanctrl control;
    control.screen_rect = qel_rect{100, 0, 120, 40};
    control.on_pointer_event(event(qel_code_press, 110, 30));
    ASSERT_FALSE(control.zoom_mode);
    control.drag_step(20, -10);
    control.drag_step(20, -10);
    // Steps add up at 0.01 a pixel on both axes: twice 20 gives 0.4, twice -10 gives -0.2.
    EXPECT_NEAR(control.pan_x, 0.4, 1e-9);
    EXPECT_NEAR(control.pan_y, -0.2, 1e-9);
    EXPECT_DOUBLE_EQ(control.scale_x, 1.0);

    control.zoom_field.set_int(250);
    control.zoom_field.update();
    EXPECT_DOUBLE_EQ(control.scale_x, 2.5);
    EXPECT_DOUBLE_EQ(control.scale_y, 2.5);

    // The click lies in the panning half, yet it resets the zoom as well as both pans.
    control.on_pointer_event(event(qel_code_double_click, 110, 30));
    EXPECT_EQ(control.zoom_field.get_int(), 100);
    EXPECT_DOUBLE_EQ(control.scale_x, 1.0);
    EXPECT_DOUBLE_EQ(control.pan_x, 0.0);
    EXPECT_DOUBLE_EQ(control.pan_y, 0.0);

    // A control never drawn (no screen rectangle) pans on a press at its origin.
    qel_zoompanctrl undrawn;
    undrawn.on_pointer_event(event(qel_code_press, 0, 0));
    EXPECT_FALSE(undrawn.zoom_mode);
}

}  // namespace
