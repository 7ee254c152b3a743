// The colour picker and the draggable area without GL: channel sliders in step with the colour,
// brightness against the base colour, sampling by drag, channel lookup and XML; drag rectangles.
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_draggeablearea.h"

#include "shell/frame_values.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/defs.h>

#include <memory>
#include <vector>

namespace {

// The picker needs the registry and the canvas size before it is made. A test body's own widgets
// are gone before TearDown runs, so the registry outlives them.
class picker_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 200;
        canvas_height = 100;
        registry = std::make_unique<qel_widgetregistry>();
    }
    void TearDown() override
    {
        // The sampling test leaves the address of one of its locals in this seam. Clearing it
        // keeps a later test from reading through a dead object.
        screen_pixels_seam.fill(nullptr);
        registry.reset();
    }

    // The canvas size is the same 200 x 100 that SetUp puts into the globals; the two must be
    // changed together.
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

    // A slider moved by the pointer: its value, then the notification the picker sees.
    static void move_slider(qel_slider& slider, float fraction)
    {
        slider.set_value(fraction);
        // The value is read back from the slider because it need not be the fraction put in: the
        // hue slider takes 120/360 but holds degrees. The stored listener index tells the picker
        // which of its sliders moved.
        slider.listener->on_command(float(slider.listener_index), slider.get_value(), 0, -1);
    }

    std::unique_ptr<qel_widgetregistry> registry;
};

// The area is a base class; its owners give the type.
class test_area : public qel_draggeablearea {
public:
    // Overriding type_id is enough to make the area a class that can be instantiated.
    int type_id() const override { return 0; }
};

// Alpha is not compared here; tests that care about it look at it themselves.
void expect_color(const rgba_color& c, float r, float g, float b)
{
    EXPECT_NEAR(c.r, r, 1e-3);
    EXPECT_NEAR(c.g, g, 1e-3);
    EXPECT_NEAR(c.b, b, 1e-3);
}

TEST_F(picker_test, set_color_moves_every_channel)
{
    qel_colorpicker picker;
    widget_probe listener;
    picker.set_listener(qel_ptr<qel_widget>(&listener), 7);

    picker.set_color(1, 0, 0, 1);
    EXPECT_NEAR(picker.hue_slider.get_value(), 0.0, 1e-3);
    EXPECT_NEAR(picker.saturation_slider.get_value(), 1.0, 1e-6);
    EXPECT_NEAR(picker.value_slider.get_value(), 1.0, 1e-6);
    EXPECT_NEAR(picker.red_slider.get_value(), 1.0, 1e-6);
    // Several sliders move with the colour, yet the listener hears of one change only, under the
    // index 7 it registered with.
    ASSERT_EQ(listener.commands.size(), 1u);
    EXPECT_EQ(listener.commands[0].index, 7.0f);
    EXPECT_EQ(listener.commands[0].code, 0.0f);

    // Grey has equal channels, so its saturation is 0 and the hue is expected at 0, while the
    // value is the common 0.5.
    picker.set_color(0.5f, 0.5f, 0.5f, 0.2f);
    EXPECT_NEAR(picker.hue_slider.get_value(), 0.0, 1e-3);
    EXPECT_NEAR(picker.saturation_slider.get_value(), 0.0, 1e-6);
    EXPECT_NEAR(picker.value_slider.get_value(), 0.5, 1e-6);
    expect_color(picker.get_base_color(), 0.5f, 0.5f, 0.5f);
    // get_color reports an opaque colour even though 0.2 was set; the alpha is kept and comes back
    // through get_full_color.
    EXPECT_EQ(picker.get_color().a, 1.0f);
    EXPECT_NEAR(picker.get_full_color().a, 0.2f, 1e-6);
}

TEST_F(picker_test, sliders_and_brightness)
{
    qel_colorpicker picker;
    picker.set_color(1, 0, 0, 1);
    picker.saturation_slider.set_value(1.0f);
    picker.value_slider.set_value(1.0f);
    // With saturation and value at 1 the hue alone decides the colour: 120 of 360 degrees is pure
    // green.
    move_slider(picker.hue_slider, 120.0f / 360.0f);
    expect_color(picker.get_color(), 0, 1, 0);
    EXPECT_NEAR(picker.green_slider.get_value(), 1.0, 1e-3);

    picker.set_color(1, 0.5f, 0, 1);
    // Brightness scales the base colour, 0.5 * (1, 0.5, 0) = (0.5, 0.25, 0), and leaves the base
    // as it was, so that darkening can be taken back.
    move_slider(picker.brightness_slider, 0.5f);
    expect_color(picker.get_color(), 0.5f, 0.25f, 0);
    expect_color(picker.get_base_color(), 1, 0.5f, 0);

    // A channel slider replaces its own channel in the darkened colour, and the result becomes the
    // new base: red goes to 0.8 while green stays at 0.25 instead of returning to 0.5.
    move_slider(picker.red_slider, 0.8f);
    expect_color(picker.get_color(), 0.8f, 0.25f, 0);
    expect_color(picker.get_base_color(), 0.8f, 0.25f, 0);

    // A value set from outside on a channel (code 4) is taken as well.
    picker.blue_slider.set_value(0.6f);
    // No notification was sent by hand here, so set_value alone has to reach the picker. Red and
    // green keep their values.
    expect_color(picker.get_color(), 0.8f, 0.25f, 0.6f);
}

TEST_F(picker_test, dragging_samples_the_pixel_under_the_pointer)
{
    qel_colorpicker picker;
    int asked_x = -1;
    int asked_y = -1;
    // Answers each read with one fixed colour and passes the asked position out through references
    // to the test's locals.
    struct fixed_pixels : qel_screen_pixels {
        int& asked_x;
        int& asked_y;
        fixed_pixels(int& x, int& y) : asked_x(x), asked_y(y) {}
        rgba_color read_pixel(int x, int y) override
        {
            asked_x = x;
            asked_y = y;
            return rgba_color(0.2, 0.4, 0.6, 1.0);
        }
    } pixels(asked_x, asked_y);
    screen_pixels_seam.fill(&pixels);
    // A value other than 1, so that the last check can tell that sampling puts the brightness
    // back.
    picker.brightness_slider.set_value(0.3f);
    picker.on_pointer_event(event(qel_code_press, 10, 10));
    // The pixel is read at the position of the drag, (40, 30), and not where the button went down.
    picker.on_pointer_event(event(qel_code_drag, 40, 30));
    EXPECT_EQ(asked_x, 40);
    EXPECT_EQ(asked_y, 30);
    expect_color(picker.get_color(), 0.2f, 0.4f, 0.6f);
    expect_color(picker.get_base_color(), 0.2f, 0.4f, 0.6f);
    EXPECT_FLOAT_EQ(picker.brightness_slider.get_value(), 1.0f);
}

TEST_F(picker_test, channels_by_name)
{
    qel_colorpicker picker;
    EXPECT_EQ(picker.find_channel("red").get(), static_cast<qel_widget*>(&picker.red_slider));
    EXPECT_EQ(picker.find_channel("saturation").get(), static_cast<qel_widget*>(&picker.saturation_slider));
    // The lookup is case-sensitive, and brightness does not count as a channel; both give null.
    EXPECT_EQ(picker.find_channel("Red").get(), nullptr);
    EXPECT_EQ(picker.find_channel("brightness").get(), nullptr);
    EXPECT_EQ(picker.title.get_text(), "Colorpicker. Doubleclick for color dialog");
    EXPECT_EQ(picker.hue_slider.get_text(), "Hue");
}

TEST_F(picker_test, xml_round_trip_sets_the_colour_and_leaves_the_sliders)
{
    TiXmlElement parent("Parent");
    {
        // This picker dies before the loading starts, so whatever the second one shows must come
        // from the XML.
        qel_colorpicker picker;
        picker.set_color(0.25f, 0.5f, 0.75f, 0.5f);
        picker.save_xml(&parent);
    }
    const TiXmlElement* saved = parent.FirstChildElement("ColorPicker");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->FirstChildElement("Button"));
    qel_colorpicker loaded;
    // Red differs from the saved colour in every channel, which lets the checks below tell loaded
    // values from kept ones.
    loaded.set_color(1, 0, 0, 1);
    widget_probe listener;
    // Attached after set_color, so that the recorded commands come from the loading alone.
    loaded.set_listener(qel_ptr<qel_widget>(&listener), 1);
    loaded.load_xml(saved, registry->new_load_base());
    expect_color(loaded.get_color(), 0.25f, 0.5f, 0.75f);
    EXPECT_NEAR(loaded.get_full_color().a, 0.5f, 1e-6);
    ASSERT_FALSE(listener.commands.empty());
    EXPECT_EQ(listener.commands.back().index, 1.0f);
    EXPECT_EQ(listener.commands.back().code, 0.0f);
    // Sliders and base colour stay with the colour set before.
    EXPECT_NEAR(loaded.red_slider.get_value(), 1.0f, 1e-6);
    EXPECT_NEAR(loaded.green_slider.get_value(), 0.0f, 1e-6);
    EXPECT_NEAR(loaded.value_slider.get_value(), 1.0f, 1e-6);
    expect_color(loaded.get_base_color(), 1, 0, 0);
}

// Stands in for the colour dialog: it records what was asked and returns the prepared answer at
// once. As long as the test leaves the answer untouched it counts as cancelled.
class colour_answers : public modal_dialogs {
public:
    colour_answer choose_colour(const colour_request& request) override
    {
        requests.push_back(request);
        return answer;
    }
    colour_answer answer;
    std::vector<colour_request> requests;
};

TEST_F(picker_test, a_double_click_asks_for_a_colour_through_the_dialogs)
{
    colour_answers dialogs;
    // Declared after dialogs and therefore destroyed before it, so the replacement never outlives
    // the object it points to.
    qel_seam_filling<modal_dialogs> replacement(modal_dialogs_seam, &dialogs);
    qel_colorpicker picker;
    picker.set_color(1.0f, 0.5f, 0.0f, 1.0f);
    picker.brightness_slider.set_value(0.5f);

    // Cancelled: nothing changes.
    picker.on_pointer_event(event(qel_code_double_click, 10, 10));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "New colour");
    // Half of 255 is 127.5, which is cut to 127 and not rounded up. The brightness slider at 0.5
    // does not darken the colour offered.
    EXPECT_EQ(dialogs.requests[0].initial, wxColour(255, 127, 0));
    expect_color(picker.get_color(), 1.0f, 0.5f, 0.0f);

    dialogs.answer.confirmed = true;
    // 51 / 255 is 0.2. A confirmed colour becomes the base as well, and the brightness returns to
    // 1.
    dialogs.answer.colour = wxColour(0, 51, 255);
    picker.on_pointer_event(event(qel_code_double_click, 10, 10));
    expect_color(picker.get_color(), 0.0f, 0.2f, 1.0f);
    expect_color(picker.get_base_color(), 0.0f, 0.2f, 1.0f);
    EXPECT_FLOAT_EQ(picker.brightness_slider.get_value(), 1.0f);
}

// The hue field works in degrees: what it shows and what is typed into it.
TEST_F(picker_test, the_hue_field_takes_degrees)
{
    qel_colorpicker picker;
    picker.set_color(0, 1, 0, 1);
    qel_spinctrl& field = picker.hue_slider.get_spinctrl();
    // Only the start is compared, so the number of decimals shown may change.
    EXPECT_EQ(field.shown_text().substr(0, 4), "120.");
    field.text = "240";
    // The caret stands behind the last of the three digits, as after typing them.
    field.caret = 3;
    field.on_key_code(WXK_RETURN, false);
    expect_color(picker.get_color(), 0, 0, 1);
    EXPECT_NEAR(picker.hue_slider.get_value(), 240.0f, 1e-3);
}

TEST_F(picker_test, draggable_area_records_the_drag)
{
    test_area area;
    area.set_box(0, 0, 4, 2);
    // The rectangle is 100 x 50 pixels and the box 4 x 2 units.
    area.screen_rect = qel_rect{10, 10, 110, 60};
    area.on_pointer_event(event(qel_code_press, 60, 35));
    EXPECT_TRUE(area.dragging);
    // A press sets the end one pixel past the start: (61 - 10) / 100 = 0.51.
    EXPECT_FLOAT_EQ(area.end_fraction_x, 0.51f);
    area.on_pointer_event(event(qel_code_drag, 85, 60));
    // Start: (60 - 10) / 100 * 4 = 2 and (35 - 10) / 50 * 2 = 1. End: (85 - 10) / 100 * 4 = 3 and
    // (60 - 10) / 50 * 2 = 2.
    EXPECT_FLOAT_EQ(area.start_box_x, 2.0f);
    EXPECT_FLOAT_EQ(area.start_box_y, 1.0f);
    EXPECT_FLOAT_EQ(area.end_box_x, 3.0f);
    EXPECT_FLOAT_EQ(area.end_box_y, 2.0f);
    area.on_pointer_event(event(qel_code_release, 85, 60));
    EXPECT_FALSE(area.dragging);

    // Press and release without a move: one pixel each way; a rectangle of no size gives 0.
    test_area undrawn;
    undrawn.on_pointer_event(event(qel_code_press, 30, 20));
    undrawn.on_pointer_event(event(qel_code_release, 30, 20));
    EXPECT_FALSE(undrawn.dragging);
    EXPECT_FLOAT_EQ(undrawn.drag_end_x - undrawn.drag_start_x, 1.0f);
    EXPECT_FLOAT_EQ(undrawn.drag_end_y - undrawn.drag_start_y, 1.0f);
    EXPECT_FLOAT_EQ(undrawn.end_fraction_x, 0.0f);
    EXPECT_FLOAT_EQ(undrawn.end_box_y, 0.0f);
}

}  // namespace
