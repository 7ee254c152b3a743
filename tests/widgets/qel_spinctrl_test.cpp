// The spin control: its target, typed keys (a table of edits), Return, Up and Down on the target's
// range, pointer positions and selections, and the one active control.
#include "widgets/qel_spinctrl.h"

#include "shell/frame_values.h"
#include "tests/support/german_locale.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

#include <memory>
#include <string>

namespace {

// Drives a spin control through its key and pointer handlers and compares its text, caret,
// selection and target value with what one event should leave. SetUp makes the registry before the
// widgets; the control reports to owner as index 4, and the slider's range of 0 to 10 makes a
// ranged value ten times the stored one. Most tests write the text, caret or selection straight
// into the control's fields, send an event and read the fields back. Which control is active is
// program-wide state, read and set through free functions, so a press on one control also affects
// another.
class spinctrl_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 400;
        canvas_height = 300;
        registry = std::make_unique<qel_widgetregistry>();
        owner = std::make_unique<widget_probe>(23);
        slider = std::make_unique<widget_probe>(3);
        slider->set_range(0, 10);
        spin = std::make_unique<qel_spinctrl>();
        spin->set_listener(qel_ptr<qel_widget>(owner.get()), 4);
        // 80 pixels for the 4 units of the box: 20 pixels a unit.
        spin->screen_rect = qel_rect{100, 50, 180, 70};
    }
    void TearDown() override
    {
        // The widgets go before the registry they were created under, the reverse of the order in
        // SetUp.
        spin.reset();
        slider.reset();
        owner.reset();
        registry.reset();
    }

    // Sends one event to the spin control. y is fixed at 60, the middle of the box from 50 to 70,
    // since the tests vary x alone.
    void pointer(int code, int x)
    {
        qel_pointer_event event;
        event.x = x;
        event.y = 60;
        event.target_rect = spin->screen_rect;
        event.code = code;
        spin->on_pointer_event(event);
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<widget_probe> owner;
    std::unique_ptr<widget_probe> slider;
    std::unique_ptr<qel_spinctrl> spin;
};

TEST_F(spinctrl_test, targets_are_buttons_or_sliders)
{
    EXPECT_EQ(spin->type_id(), 20);
    EXPECT_FLOAT_EQ(spin->width(), 4.0f);
    // Stored as 0.25, because the range is 0 to 10. The text below shows the ranged value with six
    // decimals.
    slider->set_value_in_range(2.5);
    spin->set_target(qel_ptr<qel_widget>(slider.get()));
    EXPECT_EQ(spin->text, "2.500000");
    EXPECT_EQ(spin->caret, 3) << "two characters past the point";

    widget_probe panel(23);
    spin->set_target(qel_ptr<qel_widget>(&panel));
    // Type 23 is refused without an error, and the target set before it stays in place.
    EXPECT_EQ(spin->get_target().get(), slider.get()) << "a panel is ignored";

    widget_probe button(1);
    // At 1.0 the ranged value needs nine digits before the point. The text a target supplies is
    // not held to the 7 characters that limit typing, so the caret lands at the point's index 9
    // plus 2.
    button.set_range(0, 100000000);
    button.set_value(1.0f);
    spin->set_target(qel_ptr<qel_widget>(&button));
    EXPECT_EQ(spin->text, "100000000.000000");
    EXPECT_EQ(spin->caret, 11);

    // An empty pointer is accepted, unlike a panel: it drops the target and clears the text, so
    // the caret has to come down from 11 to 0.
    spin->set_target(qel_ptr<qel_widget>());
    EXPECT_EQ(spin->get_target().get(), nullptr);
    EXPECT_EQ(spin->text, "");
    EXPECT_EQ(spin->caret, 0) << "the caret stays inside the emptied text";
}

TEST_F(spinctrl_test, typed_keys_edit_a_decimal_number)
{
    // Equal selection ends mean no selection, and the ends may come in either order. With 4 and 2
    // over "0.25", Backspace removes "25", moves the caret to 2 and then erases the point, leaving
    // "0" with the caret at 1. In a full text a digit typed further left pushes the last character
    // out: 8 at the front of "1234567" gives "8123456".
    const struct {
        const char* text;
        int caret, sel_start, sel_end;
        int key;
        bool shift;
        const char* expected;
        int expected_caret;
    } rows[] = {
        {"0.5", 3, 0, 0, '7', false, "0.57", 4},
        {"0.5", 3, 0, 0, 'a', false, "0.5", 3},
        {"0.5", 3, 0, 0, '.', false, "0.5", 3},
        {"", 0, 0, 0, '.', false, "0.", 2},          // "0." with the caret at its end
        {"", 0, 0, 0, '-', false, "-", 1},
        {"-", 1, 0, 0, '.', false, "-.", 2},
        {"", 0, 0, 0, WXK_NUMPAD5, false, "5", 1},
        {"5", 1, 0, 0, WXK_NUMPAD_DECIMAL, false, "5.", 2},
        {"1234567", 7, 0, 0, '8', false, "1234567", 7},  // never more than 7 characters
        {"1234567", 0, 0, 0, '8', false, "8123456", 1},
        {"0.5", 3, 0, 0, WXK_BACK, false, "0.", 2},
        {"0.5", 0, 0, 0, WXK_BACK, false, "0.5", 0},
        {"0.5", 1, 0, 0, WXK_DELETE, false, "05", 1},
        {"0.5", 3, 0, 0, WXK_DELETE, false, "0.5", 3},
        {"0.5", 1, 0, 0, WXK_LEFT, false, "0.5", 0},
        {"0.5", 0, 0, 0, WXK_LEFT, false, "0.5", 0},
        {"0.5", 1, 0, 0, WXK_RIGHT, false, "0.5", 2},
        {"0.5", 3, 0, 0, WXK_RIGHT, false, "0.5", 3},
        {"0.5", 3, 3, 0, '7', false, "7", 1},        // typing replaces the selection
        {"0.25", 0, 0, 2, WXK_BACK, false, "25", 0},  // the selection goes; nothing before it to erase
        {"0.25", 0, 1, 3, WXK_BACK, false, "5", 0},   // the selection and the character before it
        {"0.25", 0, 4, 2, WXK_BACK, false, "0", 1},
        {"0.5", 3, 0, 0, WXK_F1, false, "0.5", 3},
        {"0.5", 9, 2, 9, '1', false, "0.1", 3},      // positions past the end are taken as the end
    };
    for (const auto& row : rows) {
        // One control serves all the rows, so text, caret and both selection ends are set again or
        // the previous row's result would leak in.
        spin->text = row.text;
        spin->caret = row.caret;
        spin->selection_start = row.sel_start;
        spin->selection_end = row.sel_end;
        spin->on_key_code(row.key, row.shift);
        EXPECT_EQ(spin->text, row.expected) << row.text << " key " << row.key;
        EXPECT_EQ(spin->caret, row.expected_caret) << row.text << " key " << row.key;
        // Whatever the key did, even a refused one or F1, the selection must be collapsed
        // afterwards. Its position is not checked.
        EXPECT_EQ(spin->selection_start, spin->selection_end) << row.text << " key " << row.key;
    }
}

TEST_F(spinctrl_test, every_key_but_shift_and_control_tells_the_listener)
{
    spin->text = "0.5";
    // Drops whatever the listener has heard so far, so that the counts below belong to these keys.
    owner->commands.clear();
    spin->on_key_code(WXK_SHIFT, true);
    spin->on_key_code(WXK_CONTROL, false);
    EXPECT_TRUE(owner->commands.empty());
    spin->on_key_code('7', false);
    spin->on_key_code('x', false);  // refused, told all the same
    ASSERT_EQ(owner->commands.size(), 2u);
    // 4 is the index given to set_listener in SetUp, by which a listener can tell its controls
    // apart.
    EXPECT_EQ(owner->commands[1].index, 4.0f);
    EXPECT_EQ(owner->commands[1].code, 0.0f);
}

TEST_F(spinctrl_test, return_and_arrows_set_the_targets_ranged_value)
{
    spin->set_target(qel_ptr<qel_widget>(slider.get()));
    // 2.5 on the range of 0 to 10 is stored as 0.25.
    spin->text = "2.5";
    spin->on_key_code(WXK_RETURN, false);
    EXPECT_DOUBLE_EQ(slider->value, 0.25);
    // A lone minus sign may be typed on the way to a number, so Return has to cope with a text
    // that does not parse.
    spin->text = "-";
    spin->on_key_code(WXK_NUMPAD_ENTER, false);
    EXPECT_DOUBLE_EQ(slider->value, 0.25) << "a text that is no number sets nothing";

    slider->set_value(0.5f);
    // The text is still "-", so the step has to start from the target's own value: 0.5 is 5 in
    // range, and one whole step gives 6. With Shift the step is a tenth, hence 6.1 below.
    spin->on_key_code(WXK_UP, false);
    EXPECT_NEAR(slider->get_value_in_range(), 6.0, 1e-5);
    EXPECT_EQ(spin->text, "6.00000") << "six decimals, cut to 7 characters";
    spin->on_key_code(WXK_UP, true);
    EXPECT_NEAR(slider->get_value_in_range(), 6.1, 1e-5);
    EXPECT_EQ(spin->text, "6.10000");
    // At the lower end a step down leaves the value at 0, yet the text is still rewritten from the
    // old "6.10000".
    slider->set_value(0.0f);
    spin->on_key_code(WXK_DOWN, false);
    EXPECT_EQ(slider->value, 0.0);
    EXPECT_EQ(spin->text, "0.00000");
}

TEST_F(spinctrl_test, numbers_read_and_write_with_a_point_under_a_comma_locale)
{
    // The locale object has to exist before the target is set, so that both writing and parsing
    // the number run under a decimal comma.
    german_locale locale;
    if (!locale.active) {
        GTEST_SKIP() << "no German locale on this machine";
    }
    spin->set_target(qel_ptr<qel_widget>(slider.get()));
    EXPECT_EQ(spin->text, "0.000000");
    spin->text = "2.5";
    spin->on_key_code(WXK_RETURN, false);
    EXPECT_DOUBLE_EQ(slider->value, 0.25);
    spin->on_key_code(WXK_UP, false);
    // Return stored 2.5 and Up added 1. A parser that stopped at the point would have read 2 and
    // ended at 3.
    EXPECT_EQ(spin->text, "3.50000");
}

TEST_F(spinctrl_test, the_pointer_places_the_caret_and_selects)
{
    spin->text = "0.5000";  // 6 characters
    // Characters are 5 pixels wide after a 5-pixel margin from the left edge at x 100.
    pointer(qel_code_press, 117);
    // The text begins at x 105, so 117 gives (117 - 105) / 5 = 2.4, cut down to 2.
    EXPECT_EQ(spin->caret, 2);
    EXPECT_EQ(get_active_spinctrl().get(), spin.get());
    // 60 lies left of the box itself, where the quotient is negative. At 178 it is 14, more than
    // the 6 characters. Both are held to the ends of the text.
    pointer(qel_code_press, 60);
    EXPECT_EQ(spin->caret, 0) << "left of the text";
    pointer(qel_code_press, 178);
    EXPECT_EQ(spin->caret, 6) << "right of the text";

    pointer(qel_code_press, 111);  // caret 1
    pointer(qel_code_drag, 116);   // over one character: no selection
    // The pointer went from character 1 to character 2. A drag must cover more than one character
    // to select, so a slight movement during a click leaves none.
    EXPECT_EQ(spin->selection_start, spin->selection_end);
    EXPECT_EQ(spin->highlight_right, 0.0f);
    pointer(qel_code_drag, 127);   // character 4
    // The start follows the pointer and the end stays where the press was, so start may be greater
    // than end.
    EXPECT_EQ(spin->selection_start, 4);
    EXPECT_EQ(spin->selection_end, 1);
    // The highlight's edge is the pointer's distance from the box's left edge, 127 - 100 = 27
    // pixels, in units of 20 pixels.
    EXPECT_FLOAT_EQ(spin->highlight_right, 27.0f / 20.0f);
    EXPECT_EQ(spin->caret, 1) << "a drag leaves the caret";
    pointer(qel_code_drag, 179);
    // The pointer is 79 pixels in, but the edge stops at 40: the 5-pixel margin, 30 pixels of text
    // and 5 more.
    EXPECT_FLOAT_EQ(spin->highlight_right, 40.0f / 20.0f) << "the highlight ends after the text";

    pointer(qel_code_double_click, 120);
    EXPECT_EQ(spin->selection_start, 6);
    EXPECT_EQ(spin->selection_end, 0);
    EXPECT_FLOAT_EQ(spin->highlight_right, 2.0f);
    spin->on_key_code('7', false);
    EXPECT_EQ(spin->text, "7");
}

TEST_F(spinctrl_test, one_control_is_active_until_another_press_or_its_end)
{
    auto other = std::make_unique<qel_spinctrl>();
    other->screen_rect = qel_rect{200, 50, 280, 70};
    spin->set_target(qel_ptr<qel_widget>(slider.get()));
    slider->set_value(0.75f);
    // The slider's value changed after it became the target; the inactive control reads it afresh,
    // 0.75 on 0 to 10.
    EXPECT_EQ(spin->shown_text(), "7.5") << "inactive: one decimal above 5";
    slider->set_value(0.25f);
    EXPECT_EQ(spin->shown_text(), "2.500") << "three decimals up to 5";

    pointer(qel_code_press, 105);
    EXPECT_EQ(get_active_spinctrl().get(), spin.get());
    spin->text = "0.5";
    spin->caret = 9;
    EXPECT_EQ(spin->shown_text(), "0.5|") << "a caret beyond the end shows at the end";

    // The fixture's pointer() sends to spin alone, so the press on the second control is built by
    // hand.
    qel_pointer_event press;
    press.code = qel_code_press;
    press.x = 210;
    other->on_pointer_event(press);
    EXPECT_EQ(get_active_spinctrl().get(), other.get());
    other.reset();
    EXPECT_EQ(get_active_spinctrl().get(), nullptr) << "a deleted control is not active";
    pointer(qel_code_press, 105);
    set_active_spinctrl(qel_ptr<qel_spinctrl>());
    EXPECT_EQ(get_active_spinctrl().get(), nullptr);
    // Once inactive, the control shows its target's value again, not the "0.5" left in its edit
    // text.
    EXPECT_EQ(spin->shown_text(), "2.500");
}

TEST(decimal_text, what_counts_as_a_number)
{
    // At least one digit is needed, on either side of a single optional point, after at most one
    // sign.
    for (const char* yes : {"0", "0.", "-.5", "+3", "12.25", "-0.0"}) {
        EXPECT_TRUE(parse_decimal_text(yes)) << yes;
    }
    // The standard strtod would take "1e5", " 1", "0x1", "inf" and "nan", so the parser has to be
    // stricter than that.
    for (const char* no : {"", "-", ".", "-.", "1.2.3", "1e5", " 1", "1 ", "0x1", "inf", "nan", "--1"}) {
        EXPECT_FALSE(parse_decimal_text(no)) << no;
    }
    double v = 0;
    EXPECT_TRUE(parse_decimal_text("-12.5", &v));
    // 12.5 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(v, -12.5);
}

}  // namespace
