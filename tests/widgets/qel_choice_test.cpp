// Choices without GL: toggling, listener notifications, undo through the widget and through the
// program's undo stack, XML, and the toggleable text button's single notification per event.
#include "widgets/qel_choice.h"

#include "shell/frame_values.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/global_undo.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <vector>

namespace {

using command = widget_probe::command;

// Each test gets a registry and a probe as listener; the choices are locals of the tests and are
// gone before TearDown runs.
class choice_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 200;
        canvas_height = 100;
        registry = std::make_unique<qel_widgetregistry>();
        listener = std::make_unique<widget_probe>();
    }
    void TearDown() override
    {
        listener.reset();
        registry.reset();
    }

    // A click as the registry delivers it: press (with on_press before) and release (with
    // on_release after).
    void click(qel_widget& w)
    {
        qel_pointer_event e;
        // Passing through the registry matters: calling on_pointer_event directly would leave out
        // on_press and on_release around the click.
        e.code = qel_code_press;
        registry->deliver_pointer_event(&w, e);
        e.code = qel_code_release;
        registry->deliver_pointer_event(&w, e);
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<widget_probe> listener;
};

TEST_F(choice_test, a_click_flips_the_value_and_tells_the_listener_twice)
{
    struct row {
        float before;
        float after;
        float set_code;
    };
    // A value of 0 turns to 1, and any of the others, even 0.3, turns to 0. The last column is the
    // code sent with the new value: 0 when the choice is now on, 1 when it is off.
    const row rows[] = {{0.0f, 1.0f, 0}, {1.0f, 0.0f, 1}, {0.3f, 0.0f, 1}, {0.7f, 0.0f, 1}};
    for (const row& r : rows) {
        qel_choice choice;
        EXPECT_EQ(choice.type_id(), 12);
        EXPECT_FALSE(choice.is_on());
        // Set before the listener is attached, so the expected commands begin with the click.
        choice.set_value(r.before);
        choice.set_listener(qel_ptr<qel_widget>(listener.get()), 5);
        listener->commands.clear();
        click(choice);
        EXPECT_EQ(choice.get_value(), r.after) << r.before;
        // The press reports the old value with code 0. The release then brings two commands: the
        // new value being set, and the release itself with code 1, by which time the value has
        // already flipped.
        EXPECT_EQ(listener->commands,
                  (std::vector<command>{{5, r.before, 0, 0}, {5, r.after, 0, r.set_code}, {5, r.after, 0, 1}}))
            << r.before;
    }
}

TEST_F(choice_test, undo_and_redo_step_through_the_clicks_and_tell_the_listener)
{
    qel_choice choice;
    choice.set_listener(qel_ptr<qel_widget>(listener.get()), 2);
    click(choice);
    ASSERT_TRUE(choice.is_on());
    EXPECT_EQ(choice.history_size(), 2u) << "the state before the first press and after the release";

    listener->commands.clear();
    choice.undo();
    EXPECT_FALSE(choice.is_on());
    // The 1 here is the off code of a set value, not a release, as no pointer event took place;
    // redo accordingly sends 0 for on.
    EXPECT_EQ(listener->commands, (std::vector<command>{{2, 0, 0, 1}}));
    listener->commands.clear();
    choice.redo();
    EXPECT_TRUE(choice.is_on());
    EXPECT_EQ(listener->commands, (std::vector<command>{{2, 1, 0, 0}}));

    // The main menu's Undo reaches the choice through the program's undo stack.
    click(choice);
    ASSERT_FALSE(choice.is_on());
    // The call names no widget, so the choice's last click has to be the newest entry on the
    // program's stack for the undo to land here.
    global_undo();
    EXPECT_TRUE(choice.is_on());
    global_redo();
    EXPECT_FALSE(choice.is_on());
}

TEST_F(choice_test, xml_keeps_the_state_and_a_missing_part_keeps_what_it_would_set)
{
    qel_choice choice;
    choice.set_value(1);
    choice.set_box(2, 2, 3, 3);
    TiXmlElement parent("Parent");
    choice.save_xml(&parent);
    const TiXmlElement* saved = parent.FirstChildElement();
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->Value(), "Choice");
    EXPECT_STREQ(saved->Attribute("value"), "1");
    ASSERT_NE(saved->FirstChildElement("InnerWidget"), nullptr);

    qel_choice loaded;
    loaded.load_xml(saved, registry->new_load_base());
    EXPECT_TRUE(loaded.is_on());
    EXPECT_EQ(loaded.x1, 2.0f);

    // Without "InnerWidget" only the value; without "value" the value stays.
    TiXmlElement value_only("Choice");
    value_only.SetAttribute("value", "0");
    // The choice is on from the load before, so the 0 makes a visible change, while x1 keeps the 2
    // it got from the full element.
    loaded.load_xml(&value_only, 0);
    EXPECT_FALSE(loaded.is_on());
    EXPECT_EQ(loaded.x1, 2.0f);
    // Switched on first, because a missing value wrongly read as 0 could not be told from an
    // untouched one otherwise. The plain button differs here: it does read a missing value as 0.
    loaded.set_value(1);
    TiXmlElement empty("Choice");
    loaded.load_xml(&empty, 0);
    EXPECT_TRUE(loaded.is_on());
}

TEST_F(choice_test, a_toggleable_text_button_tells_its_listener_once_per_event)
{
    qel_toggleabletextbutton button;
    // It shares the number of the plain choice, in line with being saved under the same element
    // name.
    EXPECT_EQ(button.type_id(), 12);
    button.set_label("Loop");
    EXPECT_EQ(button.get_label(), "Loop");
    button.set_text("Loop");
    button.set_listener(qel_ptr<qel_widget>(listener.get()), 8);

    click(button);
    EXPECT_TRUE(button.is_on());
    // Unlike the plain choice, no command for the set value comes between press and release; the
    // release alone carries the new value 1.
    EXPECT_EQ(listener->commands, (std::vector<command>{{8, 0, 0, 0}, {8, 1, 0, 1}}));
    click(button);
    EXPECT_FALSE(button.is_on());

    // A double click reaches the widget part twice: its on flag ends as it was.
    const uint8_t on_before = button.on;
    qel_pointer_event e;
    e.code = qel_code_double_click;
    button.on_pointer_event(e);
    EXPECT_EQ(button.on, on_before);

    // Its history is the choice's; saved as a choice.
    listener->commands.clear();
    // The two clicks left the button off, so one step back turns it on and sends the on code 0;
    // the double click in between must not count as a step of its own.
    button.undo();
    EXPECT_TRUE(button.is_on());
    EXPECT_EQ(listener->commands, (std::vector<command>{{8, 1, 0, 0}}));
    TiXmlElement parent("Parent");
    button.save_xml(&parent);
    ASSERT_NE(parent.FirstChildElement("Choice"), nullptr);
    EXPECT_STREQ(parent.FirstChildElement("Choice")->Attribute("value"), "1");
}

}  // namespace
