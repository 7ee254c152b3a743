// The editor's tabs, its delayed preload commands and kiosk mode.
#include "show/qel_editor.h"

#include "compositing/qel_clip.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_widgetregistry.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "show/show_seams.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cstdio>
#include <memory>

namespace {

class preload_clip : public qel_clip {
public:
    int type_id() const override { return 14; }
};

// A preload clip's action button: records the values set on it.
class action_button : public qel_widget {
public:
    int type_id() const override { return 1; }
    void set_value(float x) override { values.push_back(x); }
    std::vector<float> values;
};

// Stands in for the real dialogs: keeps the title it was asked with and answers with leave, which
// starts as false, so the editor is told to stay in kiosk mode unless a test changes it.
class kiosk_answer : public modal_dialogs {
public:
    bool leave_kiosk_mode(const wxString& title) override
    {
        asked = title.utf8_string();
        return leave;
    }
    bool leave = false;
    std::string asked;
};

// Each test gets a fresh registry and editor. A test that changes what the constructor picks up
// (settings, the last tab, the keystone maker) has to reset and rebuild the editor, because SetUp
// has already built one.
class editor_tabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<qel_widgetregistry>();
        editor = std::make_unique<qel_editor>();
    }
    void TearDown() override
    {
        // The editor goes first, so that the registry exists for the editor's whole life.
        editor.reset();
        registry.reset();
    }

    std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        for (int kind : editor->tabs) {
            out.push_back(qel_editor::tab_title(kind));
        }
        return out;
    }

    temp_folder folder{"editor_tabs"};
    log_capture log;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_editor> editor;
};

// The keystone side of an editor as a test sets it: functions for the maker and the key routing.
struct test_keystone_editing : qel_keystone_editing {
    std::function<std::unique_ptr<qel_widget>()> maker;
    std::function<bool(bool)> keys;
    std::unique_ptr<qel_widget> make_keystone_editor() override { return maker ? maker() : nullptr; }
    // With no function set, the routing succeeds and the keystone tab can open; a false answer
    // sends the editor back to the first tab.
    bool route_keys_to_keystone(bool enter) override { return keys ? keys(enter) : true; }
};

TEST_F(editor_tabs, tabs_switch_by_button_value_and_name_and_the_last_one_opens_next_time)
{
    EXPECT_EQ(titles(), (std::vector<std::string>{"Preload", "Playlist", "Keystone 2", "Live Editor", "Capture"}));
    EXPECT_EQ(editor->get_active_tab(), 0) << "the preload tab first";
    EXPECT_EQ(editor->get_label(), "preloads - click to open");

    struct value_case {
        float value;
        int tab;
    };
    // The value is spread over the five tabs: 0.5 times the last index 4 gives tab 2, 1.0 gives
    // tab 4, and 7.0 is held at tab 4.
    for (const value_case& c : {value_case{1.0f, 4}, value_case{0.5f, 2}, value_case{0.0f, 0}, value_case{7.0f, 4}}) {
        editor->set_value(c.value);
        EXPECT_EQ(editor->get_active_tab(), c.tab) << c.value;
    }
    // Here the command is 100 plus the tab index: 101 opens tab 1, while 105 would be index 5, one
    // past the last, and leaves tab 1 open.
    editor->on_command(101, 0, 0, qel_code_release);
    EXPECT_EQ(editor->get_active_kind(), qel_editor::playlist_tab);
    EXPECT_EQ(editor->get_label(), "playlist - arrange and play preloads sequentially");
    editor->on_command(105, 0, 0, qel_code_release);
    EXPECT_EQ(editor->get_active_tab(), 1) << "no such tab";
    editor->select_live_editor_tab();
    EXPECT_EQ(editor->get_active_kind(), qel_editor::live_tab);
    editor->show_playlist_tab();
    EXPECT_EQ(editor->get_active_tab(), 1);

    // Without a keyboard device the keystone tab gives way to the first tab.
    test_keystone_editing keystone;
    qel_seam_filling<qel_keystone_editing> keystone_in_seam(keystone_editing_seam, &keystone);
    keystone.keys = [](bool) { return false; };
    editor->select_tab(2);
    EXPECT_EQ(editor->get_active_tab(), 0);
    std::vector<bool> routed;
    keystone.keys = [&routed](bool on) {
        routed.push_back(on);
        return true;
    };
    editor->select_tab(2);
    EXPECT_EQ(editor->get_active_kind(), qel_editor::keystone_tab);
    // Selecting a tab first takes the keys away, then gives them back only if the new tab is the
    // keystone one. Hence one false and one true here, although the tab left was the first.
    EXPECT_EQ(routed, (std::vector<bool>{false, true})) << "keys go to the keystone editor while its tab is open";
    // A tab chosen by value (remote control) routes the keys the same way.
    routed.clear();
    editor->set_value(0.0f);
    editor->set_value(0.5f);
    EXPECT_EQ(editor->get_active_kind(), qel_editor::keystone_tab);
    EXPECT_EQ(routed, (std::vector<bool>{false, false, true}));
    keystone.keys = nullptr;

    editor->select_tab(3);
    // Destroying the editor and building another shows that the choice is held outside the object:
    // the new one opens tab 3 unasked.
    editor.reset();
    editor = std::make_unique<qel_editor>();
    EXPECT_EQ(editor->get_active_kind(), qel_editor::live_tab);
}

TEST_F(editor_tabs, delayed_commands_trigger_the_preload_action_half_a_second_later)
{
    preload_clip clip;
    action_button flipflop;
    clip.add_named_child("FlipFlop", qel_ptr<qel_widget>(&flipflop));
    // Places count from 1, so index 0 is the empty place 1 and index 1 is place 2 with the clip.
    editor->preload_bank.place_clips = {qel_ptr<qel_clip>(), qel_ptr<qel_clip>(&clip)};

    qel_ptr<qel_widget> receiver = editor->find_named_child("flipflop");
    ASSERT_NE(receiver.get(), nullptr);
    frame_time = 1000;
    receiver->set_value(1.0f);
    frame_time = 1200;
    receiver->set_value(2.0f);  // replaces the first
    // The wait runs from the second value at 1200. At 1700 exactly 500 ms have passed, which is
    // not enough; at 1701 it is 501 and the action fires.
    frame_time = 1700;
    receiver->tick();
    EXPECT_TRUE(flipflop.values.empty()) << "not within 500 ms of the last value";
    frame_time = 1701;
    receiver->tick();
    EXPECT_EQ(flipflop.values, (std::vector<float>{0.0f})) << "place 2 released once";

    // A place without a clip does nothing; a clip without the action says so.
    editor->on_command(2, 1.0f, 0, qel_code_remote);
    EXPECT_TRUE(log.texts(wxLOG_Error).empty());
    editor->on_command(3, 2.0f, 0, qel_code_remote);
    ASSERT_EQ(log.texts(wxLOG_Error).size(), 1u);
    EXPECT_NE(log.texts(wxLOG_Error).front().find("Could not resolve command"), std::string::npos);
    // The bank points to clip, which lives on the stack and is gone before TearDown destroys the
    // editor.
    editor->preload_bank.place_clips.clear();
}

TEST_F(editor_tabs, kiosk_mode_stays_until_the_dialog_leaves_it)
{
    {
        // The setting must be stored before the editor is rebuilt, since kiosk is already 1 when
        // the constructor returns.
        singleton_ref<qel_config> config;
        config->set_bool("/windows/misc/", "kiosk_mode", true);
    }
    editor.reset();
    editor = std::make_unique<qel_editor>();
    EXPECT_EQ(editor->kiosk, 1);
    EXPECT_EQ(editor->get_active_kind(), qel_editor::capture_tab);

    kiosk_answer answer;
    qel_seam_filling<modal_dialogs> in_place(modal_dialogs_seam, &answer);
    editor->on_command(1, 0, 0, qel_code_release);
    EXPECT_EQ(answer.asked, "Kiosk Mode");
    EXPECT_EQ(editor->kiosk, 1);
    answer.leave = true;
    editor->on_command(1, 0, 0, qel_code_release);
    EXPECT_EQ(editor->kiosk, 0);
    {
        singleton_ref<qel_config> config;
        // Put back so that editors built by later tests don't start in kiosk mode. The checks
        // above are EXPECTs, which carry on after a failure, so this line is still reached.
        config->set_bool("/windows/misc/", "kiosk_mode", false);
    }
}

}  // namespace

namespace {

// A keystone editor's document: records the files it loads.
class keystone_document : public qel_widget, public qel_filesaveable {
public:
    keystone_document() : qel_filesaveable("keystone", "*.qks", "keystone") {}
    int type_id() const override { return 1; }
    bool save(const std::string&) override { return true; }
    bool load(const std::string& name) override
    {
        loaded.push_back(name);
        return true;
    }
    std::vector<std::string> loaded;
};

TEST_F(editor_tabs, loadkeystone_is_left_to_the_guarded_hub_and_other_messages_select_tabs)
{
    keystone_document* document = nullptr;
    test_keystone_editing keystone;
    qel_seam_filling<qel_keystone_editing> keystone_in_seam(keystone_editing_seam, &keystone);
    keystone.maker = [&document] {
        auto made = std::make_unique<keystone_document>();
        document = made.get();
        return std::unique_ptr<qel_widget>(std::move(made));
    };
    editor.reset();
    // The constructor calls maker, which fills document; maker is cleared right after so that a
    // later call cannot replace the pointer.
    editor = std::make_unique<qel_editor>();
    keystone.maker = nullptr;
    ASSERT_NE(document, nullptr);
    const std::string file = folder.path() + "/stage.qks";
    std::fclose(std::fopen(file.c_str(), "w"));

    char buffer[256];
    osc::OutboundPacketStream load(buffer, sizeof buffer);
    load << osc::BeginMessage("/qel/editor") << "loadkeystone" << file.c_str() << osc::EndMessage;
    // Nothing named from outside loads here: the OSC hub guards and loads (qel_osc_dispatch_test).
    EXPECT_FALSE(editor->receive_remote_value(osc::ReceivedMessage(osc::ReceivedPacket(load.Data(), load.Size())), ""));
    EXPECT_TRUE(document->loaded.empty());
    EXPECT_TRUE(editor->load_keystone_file(file));
    EXPECT_EQ(document->loaded, (std::vector<std::string>{file}));

    char other[256];
    osc::OutboundPacketStream tab(other, sizeof other);
    tab << osc::BeginMessage("/qel/editor") << 1.0f << osc::EndMessage;
    EXPECT_TRUE(editor->receive_remote_value(osc::ReceivedMessage(osc::ReceivedPacket(tab.Data(), tab.Size())), ""));
    // A lone float goes the way of set_value: 1.0 selects the last tab, index 4.
    EXPECT_EQ(editor->get_active_tab(), 4);
}

TEST_F(editor_tabs, clips_without_a_layer_cascade_over_fifteen_places)
{
    editor->set_box(0.0f, 0.0f, 12.0f, 8.0f);
    std::vector<std::pair<float, float>> places;
    // One call more than there are places, to see the wrap. Index 6 fits column 1 of row 1 with
    // five places to a row: x is 1.0 + 1.3 + 0.75 = 3.05, y is 5.0 - 0.6 = 4.4.
    for (int i = 0; i < 16; ++i) {
        places.push_back(editor->place_new_clip(nullptr, -1, -1));
    }
    EXPECT_FLOAT_EQ(places[0].first, 1.0f);
    EXPECT_FLOAT_EQ(places[0].second, 5.0f);
    EXPECT_FLOAT_EQ(places[6].first, 1.0f + 1.3f + 0.75f) << "odd rows are shifted";
    EXPECT_FLOAT_EQ(places[6].second, 4.4f);
    EXPECT_EQ(places[15], places[0]) << "the 16th clip lands on the first place again";
}

}  // namespace
