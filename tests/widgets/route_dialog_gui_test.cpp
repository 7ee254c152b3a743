// The expression editor of routes with real toolkit windows: the dialog itself, and the dialog
// seam's own run of it, answered from inside the modal loop.
#include "dialogs/qel_routedialog.h"

#include "dialogs/program_dialogs.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"
#include "widgets/modal_dialogs.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <functional>

namespace {

class route_dialog_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static program_dialogs dialogs;
        static jsconsole_printer console;
        modal_dialogs_seam.fill(&dialogs);
        script_console_seam.fill(&console);
        gui = start_wx_gui("route_dialog_gui_test");
    }

    void SetUp() override
    {
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
    }

    // Runs the action on the open expression editor once the modal loop runs.
    static void when_open(std::function<void(qel_routedialog&)> action)
    {
        wxTheApp->CallAfter([action] {
            for (wxWindow* window : wxTopLevelWindows) {
                if (auto* dialog = dynamic_cast<qel_routedialog*>(window)) {
                    if (dialog->IsModal()) {
                        action(*dialog);
                        return;
                    }
                }
            }
            when_open(action);
        });
    }

    static bool gui;
};

bool route_dialog_test::gui = false;

TEST_F(route_dialog_test, the_dialog_shows_the_formula_and_returns_its_edit)
{
    qel_routedialog dialog(nullptr, "Expression Editor", "1.0 * x");
    EXPECT_EQ(dialog.GetTitle(), "Expression Editor");
    EXPECT_EQ(dialog.get_formula(), "1.0 * x");
    when_open([](qel_routedialog& d) {
        d.get_formula_field()->SetValue("1 - x // inverted");
        d.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    when_open([](qel_routedialog& d) {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(&d);
        d.ProcessWindowEvent(ok);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.get_formula(), "1 - x // inverted");
}

TEST_F(route_dialog_test, the_seam_opens_it_at_the_remembered_place)
{
    temp_folder folder("orvella_route_dialog");
    {
        singleton_ref<qel_config> config;
        config->set_int("/dialogroute/", "posx", 140);
        config->set_int("/dialogroute/", "posy", 90);
    }
    expression_request request;
    request.title = "Expression Editor";
    request.formula = "x";
    request.dialog_name = "route";
    wxPoint opened;
    when_open([&opened](qel_routedialog& d) {
        opened = d.GetPosition();
        d.get_formula_field()->SetValue("x * x");
        d.EndModal(wxID_OK);
    });
    const expression_answer answer = modal_dialogs::current().edit_expression(request);
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(answer.formula, "x * x");
    EXPECT_EQ(opened, wxPoint(140, 90));
    EXPECT_EQ(answer.position, opened);

    when_open([](qel_routedialog& d) { d.EndModal(wxID_CANCEL); });
    EXPECT_FALSE(modal_dialogs::current().edit_expression(request).confirmed);
}

}  // namespace
