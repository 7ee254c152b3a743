// The keyboard device: which key presses and releases become IO events, the names of keys and
// their parsing, and a mapped key reaching its widget through the canvases' key receiver.
#include "control/qel_iokeyboard.h"

#include "shell/frame_values.h"
#include "shell/key_receiver.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/event.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using heard_event = std::tuple<int32_t, int32_t, float>;

class recording_listener : public qel_iolistener {
public:
    void on_io_event(int32_t a, int32_t b, float value, int32_t kind, int32_t code) override
    {
        EXPECT_EQ(kind, io_kind_set);
        EXPECT_EQ(code, io_device_keyboard);
        heard.emplace_back(a, b, value);
    }
    std::vector<heard_event> heard;
};

class keyboard_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_time = 1000;
        registry = std::make_unique<qel_widgetregistry>();
        keyboard = std::make_unique<qel_iokeyboard>();
        keyboard->listeners.insert(&listener);
        key_receiver_seam.fill(&receiver);
    }
    void TearDown() override
    {
        key_receiver_seam.fill(nullptr);
        keyboard.reset();
        registry.reset();
    }

    // One key event as a canvas hands it over, then the frame that applies it.
    void key(int code, bool down, bool shift = false, bool ctrl = false, bool alt = false)
    {
        wxKeyEvent event(down ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
        event.m_keyCode = code;
        event.m_shiftDown = shift;
        event.m_controlDown = ctrl;
        event.m_altDown = alt;
        EXPECT_TRUE(deliver_key(event, down ? 1 : 0));
        keyboard->tick();
    }

    keyboard_key_receiver receiver;
    temp_folder folder{"orvella_iokeyboard"};
    singleton_ref<qel_config> config;
    std::unique_ptr<qel_widgetregistry> registry;
    recording_listener listener;
    std::unique_ptr<qel_iokeyboard> keyboard;
};

TEST_F(keyboard_test, presses_and_releases_enter_once_with_their_modifiers)
{
    // A held key repeats its press; a second release adds nothing.
    for (int i = 0; i < 3; ++i) {
        key('a', true);
    }
    key('a', false);
    key('a', false);
    // Shift and Ctrl alone are no keys.
    key(WXK_SHIFT, true);
    key(WXK_CONTROL, true, true);
    // With modifiers: another pair; Alt is none of them.
    key('a', true, true);
    key('a', true, false, true);
    key(WXK_F5, true, true, true);
    key('b', true, false, false, true);
    const std::vector<heard_event> expected = {{0, 'a', 1.0f}, {0, 'a', 0.0f}, {1, 'a', 1.0f},
                                               {2, 'a', 1.0f}, {3, WXK_F5, 1.0f}, {0, 'b', 1.0f}};
    EXPECT_EQ(listener.heard, expected);

    // While a spin control takes the typing, keys are the spin control's.
    qel_spinctrl spin;
    set_active_spinctrl(qel_ptr<qel_spinctrl>(&spin));
    key('c', true);
    set_active_spinctrl(qel_ptr<qel_spinctrl>());
    EXPECT_EQ(listener.heard.size(), expected.size());
}

TEST_F(keyboard_test, a_key_let_go_after_its_modifier_ends_its_own_press)
{
    // Shift+Up as hands type it: Shift goes up first, then Up; and again.
    for (int i = 0; i < 2; ++i) {
        key(WXK_UP, true, true);
        key(WXK_UP, false);
    }
    const std::vector<heard_event> expected = {{1, WXK_UP, 1.0f}, {1, WXK_UP, 0.0f}, {1, WXK_UP, 1.0f},
                                               {1, WXK_UP, 0.0f}};
    EXPECT_EQ(listener.heard, expected);
}

TEST_F(keyboard_test, key_names_and_their_parsing)
{
    struct name_case {
        int32_t a;
        int32_t b;
        const char* name;
    };
    const name_case cases[] = {
        {0, 97, "a"},
        {3, 13, "(shift+)(ctrl+)(return)"},
        {0, 380, "(numpgup)"},
        {0, 381, "(numgdown)"},
        {2, 344, "(ctrl+)(f5)"},
        {0, 330, "(num6)"},
        {1, 392, "(shift+)(numdivide)"},
        {io_no_key, io_no_key, "--/--"},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(keyboard->event_name(c.a, c.b), c.name);
        if (c.a != io_no_key) {
            EXPECT_EQ(keyboard->parse_event_name(c.name), std::make_pair(c.a, c.b)) << c.name;
        }
    }
    // The other names of a key still parse to it; an unnamed key parses by its first character.
    EXPECT_EQ(keyboard->parse_event_name("(numprior)"), std::make_pair(0, 380));
    EXPECT_EQ(keyboard->parse_event_name("Q"), std::make_pair(0, 81));
    EXPECT_EQ(keyboard->parse_event_name(""), std::make_pair(0, 0));
    for (int32_t code = 1; code < 128; ++code) {
        EXPECT_EQ(keyboard->parse_event_name(keyboard->event_name(0, code)), std::make_pair(0, code)) << code;
    }
    for (const std::string& name : keyboard->list_event_names()) {
        const std::pair<int32_t, int32_t> keys = keyboard->parse_event_name(name);
        EXPECT_EQ(keyboard->parse_event_name(keyboard->event_name(keys.first, keys.second)), keys) << name;
    }
}

TEST_F(keyboard_test, a_mapped_key_drives_its_widget_while_the_device_lives)
{
    widget_probe target(3);
    target.set_address("/qel/probe");
    TiXmlElement lines("config0");
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", "1");
    line.SetAttribute("keyB", "97");
    line.SetAttribute("type", "1");
    line.SetAttribute("receiver", "/qel/probe");
    lines.InsertEndChild(line);
    keyboard->apply_mappings(lines);

    key('a', true);
    EXPECT_FLOAT_EQ(target.get_value(), 0.0f) << "Shift is part of the key";
    key('a', true, true);
    EXPECT_FLOAT_EQ(target.get_value(), 1.0f);
    key('a', false, true);
    EXPECT_FLOAT_EQ(target.get_value(), 0.0f);

    keyboard->listeners.clear();
    keyboard.reset();
    wxKeyEvent late(wxEVT_KEY_DOWN);
    EXPECT_FALSE(deliver_key(late, 1)) << "no keyboard device, nobody takes the key";
}

}  // namespace
