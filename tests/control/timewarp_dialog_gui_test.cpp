// The time-warp setup dialog as the timer's menu entry runs it, with real controls: filled from
// the settings, the date and time enabled for "Date" only, and the settings stored on OK alone.
#include "control/qel_iotimer.h"

#include "dialogs/qel_dialog_timewarp.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>

#include <functional>

namespace {

// The open setup dialog; null when none is open.
qel_dialog_timewarp* open_dialog()
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<qel_dialog_timewarp*>(window); dialog && dialog->IsModal()) {
            return dialog;
        }
    }
    return nullptr;
}

// Runs the menu entry; the operator's part runs once the dialog is up and ends it with the button.
void edit_settings(qel_iotimer& timer, const std::function<void(qel_dialog_timewarp&)>& operate, int button)
{
    wxTheApp->CallAfter([operate, button] {
        qel_dialog_timewarp* dialog = open_dialog();
        ASSERT_NE(dialog, nullptr);
        operate(*dialog);
        dialog->EndModal(button);
    });
    timer.edit_timewarp_settings(nullptr);
}

TEST(timewarp_dialog_gui, the_settings_fill_the_dialog_and_ok_alone_stores_them)
{
    if (!start_wx_gui("timewarp_dialog_gui_test")) {
        GTEST_SKIP() << "no display";
    }
    temp_folder folder{"orvella_timewarp_dialog"};
    singleton_ref<qel_config> config;
    qel_widgetregistry registry;
    qel_iotimer timer;

    // A fresh configuration: "Now", the date and time disabled, the first items.
    edit_settings(timer, [](qel_dialog_timewarp& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Time Warp Setup");
        EXPECT_EQ(dialog.start_type()->GetSelection(), 0);
        EXPECT_FALSE(dialog.calendar()->IsEnabled());
        EXPECT_FALSE(dialog.time_field()->IsEnabled());
        EXPECT_EQ(dialog.time_field()->GetValue(), "00:00:00");
        EXPECT_EQ(dialog.speed_box()->GetValue(), "10.0");
        EXPECT_EQ(dialog.count_box()->GetValue(), "10");
        EXPECT_EQ(dialog.unit_choice()->GetSelection(), 0);
        EXPECT_TRUE(dialog.calendar()->GetDate().IsSameDate(wxDateTime::Today()));
        // Choosing "Date" enables them.
        dialog.start_type()->SetSelection(1);
        dialog.refresh_start_controls();
        EXPECT_TRUE(dialog.calendar()->IsEnabled());
        EXPECT_TRUE(dialog.time_field()->IsEnabled());
        dialog.speed_box()->SetValue("3600.0 (1sec ~ 1hr)");
        dialog.time_field()->SetValue("25:99");
        dialog.unit_choice()->SetSelection(2);
    }, qel_dialog_timewarp::ok_id);
    EXPECT_EQ(config->get_int("/io/dialog_timewarp", "starttimetype", -1), 1);
    EXPECT_EQ(config->get_string("/io/dialog_timewarp", "warpspeed", ""), "3600.0 (1sec ~ 1hr)");
    // Stored as typed.
    EXPECT_EQ(config->get_string("/io/dialog_timewarp", "starttime", ""), "25:99");
    EXPECT_EQ(config->get_int("/io/dialog_timewarp", "steptype", -1), 2);

    // A speed that is none of the items becomes the first; Cancel stores nothing.
    config->set_string("/io/dialog_timewarp", "warpspeed", "250.0");
    edit_settings(timer, [](qel_dialog_timewarp& dialog) {
        EXPECT_EQ(dialog.speed_box()->GetString(0), "250.0");
        EXPECT_EQ(dialog.speed_box()->GetValue(), "250.0");
        EXPECT_TRUE(dialog.calendar()->IsEnabled());
        dialog.count_box()->SetValue("100");
    }, qel_dialog_timewarp::cancel_id);
    EXPECT_EQ(config->get_string("/io/dialog_timewarp", "stepcount", ""), "10");
    settle_wx_gui(50);
}

}  // namespace
