// Pointer and dialog positions on real toolkit windows (under Xvfb).
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/qel_config.h"
#include "shell/singleton.h"
#include "shell/window_helpers.h"

#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/init.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdlib>

namespace {

// Starts the toolkit once for the whole suite and skips each test when that fails, so a machine
// without a display reports skips and not failures.
class window_helpers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        started = start_wx_gui("window_helpers_test");
    }

    static void TearDownTestSuite()
    {
        stop_wx_gui();
        started = false;
    }

    void SetUp() override
    {
        if (!started) {
            GTEST_SKIP() << "skipped: no X display for toolkit windows";
        }
    }


    // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object, while each
    // test gets a new one.
    static bool started;
};

bool window_helpers::started = false;

}  // namespace

TEST_F(window_helpers, dialog_position_comes_from_the_settings_while_control_is_up)
{
    {
        // The inner block ends this reference before the positions are looked up.
        singleton_ref<qel_config> config;
        config->set_int("/dialogtestpos/", "posx", 120);
        config->set_int("/dialogtestpos/", "posy", 80);
    }
    // The name is appended to "/dialog" to form the section, so "testpos" finds "/dialogtestpos/".
    // A name with nothing stored gives 50, 50.
    EXPECT_EQ(get_dialog_position("testpos"), wxPoint(120, 80));
    EXPECT_EQ(get_dialog_position("neverstored"), wxPoint(50, 50));
}

TEST_F(window_helpers, mouse_position_is_counted_from_the_canvas_bottom)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(400, 300));
    auto* canvas = new wxGLCanvas(frame, wxID_ANY, nullptr, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    frame->Show();
    settle_wx_gui();
    set_main_gl_context(canvas, nullptr);
    // get_mouse_position flips y with this shared height, so the test has to set it from the real
    // client area: a pointer 40 below the top is at height - 40.
    canvas_height = canvas->GetClientSize().GetHeight();

    // Before any mouse event the position is read from the X server once.
    canvas->WarpPointer(30, 40);
    settle_wx_gui();
    EXPECT_EQ(get_mouse_position(), wxPoint(30, canvas_height.load() - 40));
    // From then on the canvas's events say where the pointer is; nothing is read per frame.
    canvas->WarpPointer(70, 90);
    settle_wx_gui();
    // The pointer has moved to 70, 90, but no one called note_pointer_position, so the first
    // reading still stands.
    EXPECT_EQ(get_mouse_position(), wxPoint(30, canvas_height.load() - 40));
    // Takes y from the top, as mouse events give it; the flip happens on reading.
    note_pointer_position(120, 10);
    EXPECT_EQ(get_mouse_position(), wxPoint(120, canvas_height.load() - 10));

    // Clears the shared canvas pointer before the frame destroys the canvas, which would otherwise
    // leave it dangling. Without a canvas the position is 0, 0.
    set_main_gl_context(nullptr, nullptr);
    EXPECT_EQ(get_mouse_position(), wxPoint(0, 0));
    canvas_height = 0;
    frame->Destroy();
    settle_wx_gui();
}

TEST_F(window_helpers, focused_modal_dialog_is_found_from_a_child_with_the_focus)
{
    EXPECT_EQ(find_focused_modal_dialog(), nullptr);

    wxDialog dialog(nullptr, wxID_ANY, "modal");
    auto* field = new wxTextCtrl(&dialog, wxID_ANY);
    wxDialog* seen = nullptr;
    bool checked = false;
    // ShowModal blocks until the dialog ends, so the check is queued to run inside its event loop.
    // EndModal must come last, as the dialog counts as modal only until then.
    dialog.CallAfter([&] {
        field->SetFocus();
        settle_wx_gui();
        seen = find_focused_modal_dialog();
        checked = true;
        dialog.EndModal(wxID_OK);
    });
    dialog.ShowModal();
    // Proves that the queued check ran; otherwise a null result would say nothing about the
    // lookup.
    ASSERT_TRUE(checked);
    if (wxWindow::FindFocus() == nullptr && seen == nullptr) {
        GTEST_SKIP() << "the display gave no keyboard focus";
    }
    EXPECT_EQ(seen, &dialog);

    // Shown without a modal loop it does not count.
    wxDialog modeless(nullptr, wxID_ANY, "modeless");
    auto* other = new wxTextCtrl(&modeless, wxID_ANY);
    modeless.Show();
    other->SetFocus();
    settle_wx_gui();
    EXPECT_EQ(find_focused_modal_dialog(), nullptr);
    modeless.Hide();
}
