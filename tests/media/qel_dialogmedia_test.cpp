// The "Media Settings" dialog on a store and registry of its own: what it creates and stores at
// once, what only OK stores, the live-device rows after a device's settings were confirmed, and
// the text page's choosers.

#include "media/qel_dialogmedia.h"

#include "media/qel_cachedtext.h"
#include "platform/file_registry.h"
#include "shell/qel_config.h"
#include "shell/virtual_camera_settings.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using camera = qel_virtual_camera_settings;

// Runs the settings dialog without showing it: a scripted device list and scripted choosers
// replace the hardware and the nested dialogs. The fixture points the configuration home at a
// temporary folder before it takes the store, so each test begins with neither settings nor
// registry values. Tests set a control, call its handler or write_on_ok_settings directly, and
// then read the store, the registry or the list to see what was saved and when.
class fake_devices : public qel_live_device_list {
public:
    std::vector<std::string> found_devices() override { return names; }
    // Notes the attempt before answering, so a failed opening is recorded too; an empty list
    // proves that nothing was tried.
    bool open_device(const std::string& name) override
    {
        opened.push_back(name);
        return name != "Broken";
    }
    // The order fixes the row numbers used below: Cam is 0, Broken 1 and the program's own camera
    // 2.
    std::vector<std::string> names{"Cam", "Broken", "Vantorell_01"};
    std::vector<std::string> opened;
};

// The choosers answer as the test says instead of showing.
class answered_dialog : public qel_dialogmedia {
public:
    using qel_dialogmedia::qel_dialogmedia;
    // An empty answer stands for a cancelled chooser, which is the state a new dialog starts in.
    std::optional<wxFont> font_answer;
    std::optional<wxColour> colour_answer;

protected:
    // On cancel the output font is left untouched and only the false result tells the caller, as a
    // real chooser would do.
    bool ask_font(const wxFont&, wxFont& chosen) override
    {
        if (font_answer) {
            chosen = *font_answer;
        }
        return font_answer.has_value();
    }
    bool ask_colour(const wxColour&, wxColour& chosen) override
    {
        if (colour_answer) {
            chosen = *colour_answer;
        }
        return colour_answer.has_value();
    }
};

class MediaDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui = start_wx_gui("qel_dialogmedia_test"); }

    void SetUp() override
    {
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
        // The order matters: the folder must exist before the variable names it, and the variable
        // must be set before the store is taken, or the user's own settings would be used.
        folder = std::make_unique<temp_folder>("media_dialog");
        registry_home = std::make_unique<scoped_environment_variable>("XDG_CONFIG_HOME", folder->path());
        config = std::make_unique<singleton_ref<qel_config>>();
    }

    void TearDown() override
    {
        // Undone in reverse, so the store is let go while its folder and the variable still stand.
        // This also runs after a skipped SetUp, where resetting the empty pointers does nothing.
        config.reset();
        registry_home.reset();
        folder.reset();
    }

    // Goes through two levels: the unique_ptr gives the singleton_ref, whose own operator gives
    // the store. Usable only between SetUp and TearDown, as the pointer is empty otherwise.
    qel_config& store() { return *config->operator->(); }

    // Reads the registry directly instead of asking the dialog or the store. Values come back as
    // text, hence the quoted numbers in the tests.
    static std::optional<std::string> registry_value(const char* name)
    {
        return platform::file_registry::for_current_user().get("Software/Tessavane/QELBase", "media/virtual", name);
    }

    static bool gui;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<scoped_environment_variable> registry_home;
    std::unique_ptr<singleton_ref<qel_config>> config;
};

bool MediaDialog::gui = false;

TEST_F(MediaDialog, SwitchesAreStoredAtOnceAndTheRestOnlyOnOk)
{
    fake_devices devices;
    {
        // Lives in a block of its own, so that it is destroyed without write_on_ok_settings, which
        // is what Cancel amounts to. The second dialog then starts from what this one left behind.
        answered_dialog dialog(nullptr, "Media Settings", &devices);
        dialog.fill_on_ok_controls();
        // A registry without the camera's values gets them with their defaults, Cancel or not.
        EXPECT_EQ(registry_value("width"), "320");
        EXPECT_EQ(registry_value("height"), "240");
        EXPECT_EQ(registry_value("fps"), "25");
        EXPECT_TRUE(dialog.virtual_width->IsEnabled());

        dialog.virtual_open->SetValue(false);
        wxCommandEvent click(wxEVT_CHECKBOX);
        // Setting the checkbox from code sends no event, so the handler is called by hand; it
        // reads the control, and the event only fills the parameter.
        dialog.on_virtual_open(click);
        EXPECT_FALSE(dialog.virtual_width->IsEnabled());
        EXPECT_FALSE(dialog.virtual_height->IsEnabled());
        // The fallback is the opposite of the expected value, so a setting that was never stored
        // fails the check. The -1 passed to get_int serves the same purpose.
        EXPECT_FALSE(store().get_bool("/media/virtual/", "open", true));
        dialog.images_shrink->SetSelection(1);
        dialog.on_images_shrink(click);
        EXPECT_TRUE(dialog.images_maxedge->IsEnabled());
        EXPECT_EQ(store().get_int("/media/images/", "shrink", -1), 1);
        // The picture-folder limit is never chosen here.
        EXPECT_FALSE(dialog.imagesequences_shrink->IsEnabled());

        // Changed but cancelled: nothing of the OK group is stored.
        dialog.virtual_width->SetValue(640);
        dialog.text_bg_alpha->SetValue(10);
    }
    EXPECT_EQ(registry_value("width"), "320");
    // 255 and not the fallback -1: the default was already in the store, and the 10 set before the
    // cancel did not replace it.
    EXPECT_EQ(store().get_int("/media/text/", "text_bg_alpha", -1), 255);

    // Changes the rate outside the dialog. The check for 10 after OK shows that confirming keeps
    // it and does not put back the default of 25.
    camera::write(camera::fps_path, 10);
    answered_dialog dialog(nullptr, "Media Settings", &devices);
    dialog.fill_on_ok_controls();
    EXPECT_TRUE(dialog.pure_internal->GetValue());
    dialog.pure_internal->SetValue(false);
    // The spins hold the camera within the shared block: 4096 becomes 2048.
    dialog.virtual_width->SetValue(4096);
    dialog.virtual_height->SetValue(120);
    dialog.text_halignment->SetSelection(2);
    dialog.text_valignment->SetSelection(0);
    dialog.text_bg_alpha->SetValue(128);
    dialog.text_anchor_h->SetValue(12);
    // Zero is a real choice here; read back with -1 as fallback, it can be told from a missing
    // value.
    dialog.text_anchor_v->SetValue(0);
    dialog.Move(70, 80);
    dialog.write_on_ok_settings();
    EXPECT_EQ(registry_value("width"), "2048");
    EXPECT_EQ(registry_value("height"), "120");
    EXPECT_EQ(registry_value("fps"), "10");
    EXPECT_FALSE(store().get_bool("/media/virtual/", "pure_internal", true));
    EXPECT_EQ(store().get_int("/media/text/", "text_Halignment", -1), 2);
    EXPECT_EQ(store().get_int("/media/text/", "text_Valignment", -1), 0);
    EXPECT_EQ(store().get_int("/media/text/", "text_bg_alpha", -1), 128);
    EXPECT_EQ(store().get_int("/media/text/", "text_anchorH", -1), 12);
    EXPECT_EQ(store().get_int("/media/text/", "text_anchorV", -1), 0);
    // Compared with the actual position and not with 70, since a window manager may place the
    // window elsewhere.
    EXPECT_EQ(store().get_int("/dialogMedia/", "posx", -1), dialog.GetPosition().x);
    // The value is in the store although its control is disabled.
    EXPECT_EQ(store().get_int("/media/live/", "max_frame_queue", -1), 5);
    EXPECT_FALSE(dialog.max_frame_queue->IsEnabled());
}

TEST_F(MediaDialog, DeviceRowsFollowTheConfirmedSettingsAndTheTriedOpening)
{
    // Seeded before the dialog is built, because its constructor fills the list. Device names
    // become lower-case keys, so "Cam" is kept under "cam".
    store().set_int("/media/live/cam", "size_w", 0);
    store().set_string("/media/live/broken", "opening_state", "known");
    fake_devices devices;
    answered_dialog dialog(nullptr, "Media Settings", &devices);
    wxListCtrl& list = *dialog.device_list;
    ASSERT_EQ(list.GetItemCount(), 3);
    // Collects the five cells of a row in column order: name, state, width, height and rate.
    const auto row = [&](long index) {
        std::vector<std::string> cells;
        for (int column = 0; column < 5; ++column) {
            cells.push_back(list.GetItemText(index, column).utf8_string());
        }
        return cells;
    };
    // A stored 0 shows as "-"; the own camera is always known; listing stores the defaults.
    EXPECT_EQ(row(0), (std::vector<std::string>{"Cam", "unknown", "-", "240", "25"}));
    EXPECT_EQ(row(1), (std::vector<std::string>{"Broken", "known", "320", "240", "25"}));
    EXPECT_EQ(row(2)[1], "known");
    EXPECT_EQ(store().get_int("/media/live/vantorell_01", "fps", -1), 25);

    qel_livedevice_choice shown;
    shown.state = "unknown";
    shown.width = 0;
    shown.height = 240;
    shown.fps = 25;
    // Confirmed unchanged: no question, nothing tried, the 0 now shows as "0".
    EXPECT_FALSE(dialog.apply_device_choice(0, shown, shown));
    // Nothing has been recorded since the dialog was built, so listing the devices did not open
    // them either.
    EXPECT_TRUE(devices.opened.empty());
    EXPECT_EQ(row(0), (std::vector<std::string>{"Cam", "unknown", "0", "240", "25"}));

    // Each entry alters a single field, so a comparison that forgot one of them would fail under
    // that entry's name.
    const struct {
        const char* what;
        void (*change)(qel_livedevice_choice&);
    } changes[] = {
        {"width", [](qel_livedevice_choice& c) { c.width = 200; }},
        {"height", [](qel_livedevice_choice& c) { c.height = 150; }},
        {"rate", [](qel_livedevice_choice& c) { c.fps = 10; }},
        {"deinterlacing", [](qel_livedevice_choice& c) { c.deinterlace = true; }},
    };
    for (const auto& c : changes) {
        // Starts again from the shown values, so changes do not add up: the third pass stores rate
        // 10 and the fourth, changing only deinterlacing, puts 25 back.
        qel_livedevice_choice chosen = shown;
        c.change(chosen);
        EXPECT_TRUE(dialog.apply_device_choice(0, shown, chosen)) << c.what;
    }
    // Each confirmed at once, the last one too.
    EXPECT_TRUE(store().get_bool("/media/live/cam", "use_deinterlace", false));
    EXPECT_EQ(store().get_int("/media/live/cam", "fps", -1), 25);

    // Set to "known": tried at once; the state reaches the store only with OK.
    qel_livedevice_choice known = shown;
    known.state = "known";
    known.width = 200;
    known.deinterlace = true;
    EXPECT_TRUE(dialog.apply_device_choice(0, shown, known));
    EXPECT_TRUE(dialog.apply_device_choice(1, shown, known));
    EXPECT_EQ(devices.opened, (std::vector<std::string>{"Cam", "Broken"}));
    EXPECT_EQ(row(0), (std::vector<std::string>{"Cam", "known", "200", "240", "25"}));
    // The failed attempt shows as "fail" in the list only; after OK the store holds "unknown" for
    // this device.
    EXPECT_EQ(row(1)[1], "fail");
    EXPECT_TRUE(store().get_bool("/media/live/cam", "use_deinterlace", false));
    EXPECT_EQ(store().get_string("/media/live/cam", "opening_state", ""), "unknown");

    dialog.write_on_ok_settings();
    EXPECT_EQ(store().get_string("/media/live/cam", "opening_state", ""), "known");
    EXPECT_EQ(store().get_string("/media/live/broken", "opening_state", ""), "unknown");
    EXPECT_EQ(store().get_string("/media/live/vantorell_01", "opening_state", ""), "known");
}

TEST_F(MediaDialog, FontAndColoursAreStoredWhenChosenAndKeptWhenCancelled)
{
    fake_devices devices;
    answered_dialog dialog(nullptr, "Media Settings", &devices);
    // A store without a font shows the default GUI font and keeps its description.
    const wxString default_font = store().get_string("/media/text/", "font_string", "");
    EXPECT_FALSE(default_font.empty());
    EXPECT_EQ(dialog.text_sample->GetFont().GetNativeFontInfoDesc(), qel_cachedtext::get_font().GetNativeFontInfoDesc());

    wxCommandEvent click(wxEVT_BUTTON);
    // No answers are set yet, so both choosers count as cancelled and the font and colour must
    // stay as they were.
    dialog.on_choose_font(click);
    dialog.on_choose_text_colour(click);
    EXPECT_EQ(store().get_string("/media/text/", "font_string", ""), default_font);
    EXPECT_EQ(qel_cachedtext::get_foreground_colour(), wxColour(255, 255, 255));

    const wxFont chosen(wxFontInfo(31).FaceName("DejaVu Serif").Bold());
    dialog.font_answer = chosen;
    dialog.on_choose_font(click);
    // Compared with the font's own description, as the system may substitute another face when the
    // named one is not installed.
    EXPECT_EQ(store().get_string("/media/text/", "font_string", ""), chosen.GetNativeFontInfoDesc());
    EXPECT_EQ(dialog.text_sample->GetFont().GetPointSize(), 31);

    dialog.colour_answer = wxColour(10, 200, 30);
    dialog.on_choose_text_colour(click);
    // Both colour handlers draw on this one answer, so it is replaced between the calls; different
    // colours reveal a mix-up of text and background.
    dialog.colour_answer = wxColour(40, 50, 60);
    dialog.on_choose_background_colour(click);
    EXPECT_EQ(store().get_int("/media/text/textFG", "col_g", -1), 200);
    EXPECT_EQ(qel_cachedtext::get_foreground_colour(), wxColour(10, 200, 30));
    EXPECT_EQ(qel_cachedtext::get_background_colour(), wxColour(40, 50, 60));
}

}  // namespace
