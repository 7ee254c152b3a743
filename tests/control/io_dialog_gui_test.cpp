// The IO settings dialog with real controls: the settings it fills and stores (OK only), the
// event-map page editing a copy of the DMX device's lines and handing it back after the question,
// learning an event, and the HTML export.
#include "control/qel_IOdialog.h"

#include "control/event_map_html.h"
#include "control/qel_iodmx.h"
#include "dialogs/qel_messagebox.h"
#include "media/qel_audiomanager.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

template <class T>
T* open_modal()
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<T*>(window); dialog && dialog->IsModal()) {
            return dialog;
        }
    }
    return nullptr;
}

// Runs the menu command; the operator's part runs once the dialog is up and ends it with the button.
void edit_settings(const std::function<void(qel_IOdialog&)>& operate, int button)
{
    wxTheApp->CallAfter([operate, button] {
        qel_IOdialog* dialog = open_modal<qel_IOdialog>();
        ASSERT_NE(dialog, nullptr);
        operate(*dialog);
        dialog->EndModal(button);
    });
    EXPECT_EQ(edit_io_settings(nullptr), button);
}

// Answers the next message box with the button once it runs modally; counts the questions.
int questions = 0;
void answer_next_question(int button, int attempts = 200)
{
    wxTheApp->CallAfter([button, attempts] {
        qel_messagebox* box = open_modal<qel_messagebox>();
        if (!box) {
            ASSERT_GT(attempts, 0) << "no question asked";
            answer_next_question(button, attempts - 1);
            return;
        }
        ++questions;
        box->EndModal(button);
    });
}

std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class io_dialog_gui : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!start_wx_gui("io_dialog_gui_test")) {
            GTEST_SKIP() << "no display";
        }
    }
    // Each dialog takes the audio manager; held here, it starts the sound library once.
    static void SetUpTestSuite()
    {
        suite_folder = new temp_folder("orvella_io_dialog_suite");
        audio = new singleton_ref<qel_audiomanager>;
    }
    static void TearDownTestSuite()
    {
        delete audio;
        delete suite_folder;
        audio = nullptr;
        suite_folder = nullptr;
    }
    static temp_folder* suite_folder;
    static singleton_ref<qel_audiomanager>* audio;
};
temp_folder* io_dialog_gui::suite_folder = nullptr;
singleton_ref<qel_audiomanager>* io_dialog_gui::audio = nullptr;

TEST_F(io_dialog_gui, settings_fill_with_defaults_and_only_ok_stores_them)
{
    temp_folder folder{"orvella_io_dialog_settings"};
    singleton_ref<qel_config> config;
    // No IO device exists here, which the event-map page would report in a box.
    config->set_int("/stability/", "loglevel", 0);
    config->set_int("/io/dmx/", "dmx_merge_mode", 3);
    config->set_string_array("/io/midi/devices/", "active_midi_devices", {"Gone Device"});

    edit_settings([](qel_IOdialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Midi,Keyboard,DMX");
        EXPECT_EQ(dialog.notebook->GetPageCount(), 6u);
        EXPECT_EQ(dialog.receive_port->GetValue(), 7000);
        // The reply port is the one the hub replies to when none is stored.
        EXPECT_EQ(dialog.reply_port->GetValue(), 7003);
        EXPECT_EQ(dialog.send_host->GetValue(), "10.0.0.2");
        EXPECT_TRUE(dialog.analyzer_check->GetValue());
        EXPECT_FALSE(dialog.merge_mode->IsEnabled());
        // A stored device that is not there is not listed.
        EXPECT_EQ(dialog.midi_list->FindString("Gone Device"), wxNOT_FOUND);
        dialog.receive_port->SetValue(9123);
        dialog.send_host->SetValue("192.168.1.7/24");
        dialog.broadcast_host->SetValue("192.168.0.255 (typical subnet)");
        dialog.filter_text->SetValue("-,*speed*,no speed\n+,*x*,");
        dialog.wii_check->SetValue(true);
    }, wxID_OK);
    EXPECT_EQ(config->get_int("/osc/receiving/", "port", 0), 9123);
    EXPECT_EQ(config->get_string("/osc/sending/", "address", ""), "192.168.1.7");
    EXPECT_EQ(config->get_string("/osc/broadcast/", "address", ""), "192.168.0.255");
    EXPECT_EQ(config->get_string("/osc/sendingreply/", "address", ""), "10.0.0.2");
    EXPECT_EQ(config->get_int("/osc/sendingreply/", "port", 0), 7003);
    EXPECT_EQ(config->get_string("/osc/sending/", "filter_out", ""), "-,*speed*,no speed\n+,*x*,");
    EXPECT_TRUE(config->get_bool("/io/wii", "open_wii", false));
    EXPECT_EQ(config->get_int("/io/dmx/", "dmx_merge_mode", -1), 3);
    EXPECT_EQ(config->get_string("/io/dmx/artnet/", "shortname", ""), "Vantorell1");
    EXPECT_TRUE(config->get_string_array("/io/midi/devices/", "active_midi_devices").empty());
    EXPECT_NE(config->get_int("/dialogIO/", "posx", -99999), -99999);

    // Cancel stores nothing.
    edit_settings([](qel_IOdialog& dialog) {
        EXPECT_EQ(dialog.receive_port->GetValue(), 9123);
        dialog.receive_port->SetValue(9200);
        dialog.send_host->SetValue("10.1.1.1");
    }, wxID_CANCEL);
    EXPECT_EQ(config->get_int("/osc/receiving/", "port", 0), 9123);
    EXPECT_EQ(config->get_string("/osc/sending/", "address", ""), "192.168.1.7");
    settle_wx_gui(50);
}

TEST_F(io_dialog_gui, event_map_is_edited_as_a_copy_and_handed_back_after_the_question)
{
    temp_folder folder{"orvella_io_dialog_events"};
    singleton_ref<qel_config> config;
    const std::string script = "function on_trigger(v) {\n  print_console(v);\n}\n";
    {
        TiXmlElement stored("config0");
        TiXmlElement first("iomapline");
        first.SetAttribute("keyA", 0);
        first.SetAttribute("keyB", 3);
        first.SetAttribute("receiver", "/qel/render/opacity");
        first.SetAttribute("type", 12);
        first.SetAttribute("script", pack_text_lzf_base64(script));
        stored.InsertEndChild(first);
        // No type: the one before it.
        TiXmlElement second("iomapline");
        second.SetAttribute("keyA", 0);
        second.SetAttribute("keyB", 4);
        second.SetAttribute("receiver", "/qel/track/1");
        stored.InsertEndChild(second);
        config->set_children("/dmxmappings/config0/", stored);
    }
    config->set_int("/io/dialogsettings/", "lastopen", 0);
    config->set_int("/io/dialogsettings/", "lastselected", 7);
    qel_iodmx dmx;
    questions = 0;
    {
        qel_IOdialog dialog(nullptr, "External IO Settings");
        ASSERT_EQ(dialog.device, &dmx);
        ASSERT_EQ(dialog.lines.size(), 2u);
        EXPECT_EQ(dialog.lines[0].type, 8);
        EXPECT_EQ(dialog.lines[1].type, 8);
        EXPECT_EQ(dialog.lines[0].script, script);
        // The remembered row, clamped to the list.
        EXPECT_EQ(dialog.selected_row, 1);
        EXPECT_EQ(dialog.line_list->GetItemText(0, 0), "3");
        EXPECT_EQ(dialog.line_list->GetItemText(1, 1), "/qel/track/1");
        EXPECT_EQ(dialog.receiver_box->GetValue(), "/qel/track/1");
        EXPECT_TRUE(dialog.time_box->IsEnabled());

        // A new line, edited and applied: typed event, receiver, "pass value", a value that is no number.
        dialog.on_add_line();
        ASSERT_EQ(dialog.selected_row, 2);
        EXPECT_EQ(dialog.receiver_box->GetValue(), "[no receiver]");
        EXPECT_FALSE(dialog.time_box->IsEnabled());
        dialog.event_text->SetValue("17");
        dialog.receiver_box->SetValue("/qel/fixture/1/opacity");
        dialog.type_box->SetSelection(3);
        dialog.time_box->SetValue("250");
        dialog.value_box->SetValue("0.5 or so");
        dialog.script_text->SetValue("");
        dialog.on_apply();
        EXPECT_EQ(dialog.line_list->GetItemText(2, 0), "17");
        const qel_iomapline& added = dialog.lines[2];
        EXPECT_EQ(added.key_b, 17);
        EXPECT_EQ(added.type, 3);
        EXPECT_EQ(added.time, 250.0);
        EXPECT_EQ(added.delta, 0.0);

        // Learning: the next event of the device fills the event field; Apply takes it.
        dialog.on_learn();
        EXPECT_FALSE(dialog.event_text->IsEnabled());
        dmx.enter_simulated_event(0, 42, 1.0f, io_kind_set, io_device_dmx);
        dmx.tick();
        EXPECT_TRUE(dialog.event_text->IsEnabled());
        EXPECT_EQ(dialog.event_text->GetValue(), "42");
        EXPECT_EQ(dialog.learn_button->GetLabel(), "42");
        dialog.on_apply();
        EXPECT_EQ(dialog.lines[2].key_b, 42);

        // Move it to the top; an event that names nothing is no event.
        dialog.swap_lines(2, 1);
        dialog.swap_lines(1, 0);
        EXPECT_EQ(dialog.selected_row, 0);
        EXPECT_EQ(dialog.lines[0].receiver, "/qel/fixture/1/opacity");
        dialog.on_line_selected(2);
        dialog.event_text->SetValue("no channel");
        dialog.on_apply();
        EXPECT_EQ(dialog.lines[2].key_a, io_no_key);

        // The device keeps its lines until the question is answered with Yes.
        EXPECT_FALSE(dmx.has_lines(0, 42));
        answer_next_question(wxID_NO);
        dialog.commit_event_map();
        EXPECT_FALSE(dmx.has_lines(0, 42));
        EXPECT_FALSE(dialog.changed);
        dialog.on_delete_line();
        EXPECT_EQ(dialog.lines.size(), 2u);
        answer_next_question(wxID_YES);
    }
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(dmx.has_lines(0, 42));
    const TiXmlElement stored = dmx.get_mapping_element();
    const TiXmlElement* line = stored.FirstChildElement("iomapline");
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->Attribute("receiver"), "/qel/fixture/1/opacity");
    // An empty script is written as none.
    EXPECT_EQ(line->Attribute("script"), nullptr);
    EXPECT_STREQ(line->Attribute("time"), "250");
    line = line->NextSiblingElement("iomapline");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(unpack_text_lzf_base64(line->Attribute("script")), script);
    EXPECT_EQ(line->NextSiblingElement("iomapline"), nullptr);

    // A new dialog starts from the committed lines, asks nothing when closed unchanged.
    {
        qel_IOdialog dialog(nullptr, "");
        EXPECT_EQ(dialog.lines.size(), 2u);
    }
    EXPECT_EQ(questions, 2);
}

TEST_F(io_dialog_gui, html_export_escapes_every_text_and_lists_every_line)
{
    temp_folder folder{"orvella_io_dialog_html"};
    EXPECT_EQ(event_map_html({}),
              "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\"><colgroup>"
              "<col width=\"1*\"><col width=\"1*\"><col width=\"1*\"><col width=\"4*\"></colgroup>\n"
              "<tr> <th>Action</th> <th>Receiver</th> <th>Type</th> <th>Comment</th></tr></table>\n");
    EXPECT_EQ(event_map_html({{"a<b", "x&\"'>", 4}}),
              event_map_html({}).substr(0, event_map_html({}).size() - 9) +
                  "<tr>\n<td>a&lt;b</td><td>x&amp;&quot;&#39;&gt;</td><td>4</td><td>  </td></tr>\n</table>\n");

    qel_iodmx dmx;
    qel_IOdialog dialog(nullptr, "");
    dialog.on_add_line();
    dialog.receiver_box->SetValue("<script>alert(1)</script>");
    dialog.event_text->SetValue("5");
    dialog.on_apply();
    dialog.on_add_line();
    const std::string file = folder.path() + "/events.htm";
    ASSERT_TRUE(dialog.write_html(file));
    const std::string html = read_file(file);
    EXPECT_NE(html.find("<td>5</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td><td>1</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>---</td><td>[no receiver]</td>"), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    // A folder that is not there: nothing written, and said so.
    EXPECT_FALSE(dialog.write_html(folder.path() + "/missing/events.htm"));
    dialog.changed = false;
    settle_wx_gui(50);
}

}  // namespace
