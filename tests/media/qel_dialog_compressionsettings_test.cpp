// The "Compress To Hardware" dialog: what it shows for a movie and how the slider changes the
// estimate, and a modal run confirmed with its "Import" button.

#include "media/qel_dialog_compressionsettings.h"

#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/slider.h>

namespace {

// Gives the dialog a request, reads back its texts, then moves the slider and confirms the dialog,
// with no user involved. The suite tries to start the toolkit once, and without it the test is
// skipped, not failed. Slider and button are found in the window tree and driven by hand-made
// events, so the dialog's own handlers do the work.
class CompressionSettingsDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui = start_wx_gui("qel_dialog_compressionsettings_test"); }

    void SetUp() override
    {
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
    }

    static bool gui;
};

bool CompressionSettingsDialog::gui = false;

TEST_F(CompressionSettingsDialog, SliderPositionsShowTheirNameAndEstimate)
{
    qel_dialog_compressionsettings dialog(nullptr, "Compress To Hardware");
    compression_settings_request request;
    request.file_name = "show.avi";
    request.width = 640;
    request.height = 480;
    request.quality = 1;
    request.framespersecond = 3;
    dialog.set_request(request);
    EXPECT_EQ(dialog.estimate_text(), "00:02:40");
    EXPECT_EQ(dialog.quality_text(), "Fast");
    EXPECT_EQ(dialog.framespersecond(), 3);

    auto* slider = dynamic_cast<wxSlider*>(dialog.FindWindow("slider"));
    ASSERT_NE(slider, nullptr);
    slider->SetValue(3);
    // SetValue moves the thumb without sending an event, so the texts follow only once this one is
    // processed.
    wxCommandEvent moved(wxEVT_SLIDER, slider->GetId());
    moved.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(moved);
    EXPECT_EQ(dialog.quality_text(), "Lossless");
    EXPECT_EQ(dialog.estimate_text(), "00:00:11");
    EXPECT_EQ(dialog.quality(), 3);

    // ShowModal blocks, so the click is queued beforehand and runs inside its event loop, while
    // dialog is still alive.
    wxTheApp->CallAfter([&dialog] {
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        dialog.FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
}

}  // namespace
