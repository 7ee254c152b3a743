// The learn display of the IO settings dialog with real controls: a registered text field and
// button show the name of the next applied event, and only of that one.
#include "control/qel_iodmx.h"

#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

TEST(io_learn_display_gui, shows_the_first_event_after_registration_only)
{
    if (!start_wx_gui("io_learn_display_gui_test")) {
        GTEST_SKIP() << "no display";
    }
    temp_folder folder{"orvella_learn_display"};
    {
        qel_iodmx dmx;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "learn");
        auto* field = new wxTextCtrl(frame, wxID_ANY, "");
        auto* button = new wxButton(frame, wxID_ANY, "learn");
        field->Disable();
        dmx.learn_display = {field->GetId(), button->GetId(), 999999};

        dmx.enter_event(0, 12, 0.5f, 1, 4);
        dmx.tick();
        EXPECT_EQ(field->GetValue(), "12");
        EXPECT_TRUE(field->IsEnabled());
        EXPECT_EQ(button->GetLabel(), "12");
        EXPECT_TRUE(dmx.learn_display.empty());

        dmx.enter_event(0, 13, 0.5f, 1, 4);
        dmx.tick();
        EXPECT_EQ(field->GetValue(), "12");
        frame->Destroy();
        settle_wx_gui(50);
    }
}
