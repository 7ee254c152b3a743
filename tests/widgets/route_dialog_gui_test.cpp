// The expression editor of routes with real toolkit windows: the dialog itself, the dialog seam's
// own run of it, answered from inside the modal loop, and its checks and favourites on a route.
#include "dialogs/qel_routedialog.h"

#include "dialogs/program_dialogs.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widgetregistry.h"
#include "tests/widgets/widget_probe.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <functional>
#include <memory>

namespace {

class route_dialog_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because the seams keep pointers to these two objects: they must outlive the tests
        // of the suite, not just this function.
        static program_dialogs dialogs;
        static jsconsole_printer console;
        modal_dialogs_seam.fill(&dialogs);
        script_console_seam.fill(&console);
        gui = start_wx_gui("route_dialog_gui_test");
    }

    void SetUp() override
    {
        if (!gui) {
            // Leaves this SetUp and keeps the test body from running, but a derived SetUp that
            // called it goes on and has to check for itself.
            GTEST_SKIP() << "no display";
        }
    }

    // Runs the action on the open expression editor once the modal loop runs.
    static void when_open(std::function<void(qel_routedialog&)> action)
    {
        // The call is queued and runs when an event loop handles it, by then the caller is usually
        // inside ShowModal. The action is copied into the closure because when_open has returned
        // before that. It has to end the modal loop, otherwise ShowModal does not return.
        wxTheApp->CallAfter([action] {
            for (wxWindow* window : wxTopLevelWindows) {
                if (auto* dialog = dynamic_cast<qel_routedialog*>(window)) {
                    // A dialog that exists but is not yet in its modal loop is passed over, as
                    // EndModal needs a running one.
                    if (dialog->IsModal()) {
                        action(*dialog);
                        return;
                    }
                }
            }
            // Nothing modal was found, so the search is queued again. It repeats until a dialog
            // opens, so a call must be followed by one that does.
            when_open(action);
        });
    }

    static bool gui;
};

bool route_dialog_test::gui = false;

TEST_F(route_dialog_test, the_dialog_shows_the_formula_and_returns_its_edit)
{
    qel_routedialog dialog(nullptr, "Expression Editor", nullptr, "1.0 * x");
    EXPECT_EQ(dialog.GetTitle(), "Expression Editor");
    EXPECT_EQ(dialog.get_formula(), "1.0 * x");
    when_open([](qel_routedialog& d) {
        d.expression->SetValue("1 - x // inverted");
        d.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    when_open([](qel_routedialog& d) {
        // Sends the OK button's event through the dialog's own handling instead of calling
        // EndModal, so the way a real click takes is tested.
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(&d);
        d.ProcessWindowEvent(ok);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    // The text was typed in the run that was cancelled: cancelling changes the result code but
    // does not put the former formula back.
    EXPECT_EQ(dialog.get_formula(), "1 - x // inverted");
}

TEST_F(route_dialog_test, the_seam_opens_it_at_the_remembered_place)
{
    temp_folder folder("orvella_route_dialog");
    {
        // The reference ends with the block, so the position is in the settings before the dialog
        // is opened.
        singleton_ref<qel_config> config;
        config->set_int("/dialogroute/", "posx", 140);
        config->set_int("/dialogroute/", "posy", 90);
    }
    expression_request request;
    request.title = "Expression Editor";
    request.formula = "x";
    // The name picks the settings section: "route" reads the position from "/dialogroute/".
    request.dialog_name = "route";
    wxPoint opened;
    // Capturing the local by reference is sound here because edit_expression returns after the
    // action has run.
    when_open([&opened](qel_routedialog& d) {
        opened = d.GetPosition();
        d.expression->SetValue("x * x");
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

class route_editing : public route_dialog_test {
protected:
    void SetUp() override
    {
        route_dialog_test::SetUp();
        // A skip in the base SetUp only returns from that function; without this check the widgets
        // would be built even with no display.
        if (IsSkipped()) {
            return;
        }
        registry = std::make_unique<qel_widgetregistry>();
        source = std::make_unique<widget_probe>(3);
        target = std::make_unique<widget_probe>(3);
        source->connect_route(qel_ptr<qel_widget>(target.get()));
        // Borrowed from the source widget, so it must not be used after TearDown has dropped that
        // widget.
        route = source->get_outgoing_route(0).get();
        ASSERT_NE(route, nullptr);
        route->set_function("0.25 + 0.75*x // fade");
    }
    void TearDown() override
    {
        source.reset();
        target.reset();
        registry.reset();
    }

    temp_folder folder{"orvella_route_editing"};
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<widget_probe> source;
    std::unique_ptr<widget_probe> target;
    qel_route* route = nullptr;
};

TEST_F(route_editing, typing_checks_and_applies_each_text_only_with_update_while_typing)
{
    qel_routedialog dialog(nullptr, "Expression Editor", route, wxString::FromUTF8(route->get_function()));
    // The sliders count thousandths: 0.25 stands at 250 and 0.75 at 750, read from the formula
    // with its comment left aside.
    EXPECT_EQ(dialog.base_slider->GetValue(), 250);
    EXPECT_EQ(dialog.range_slider->GetValue(), 750);
    ASSERT_EQ(dialog.expression->GetCount(), 2u);
    EXPECT_EQ(dialog.expression->GetString(1), "1.0 - x                         // the negative");
    EXPECT_TRUE(dialog.update_while_typing->GetValue()) << "on by default";

    wxCommandEvent changed(wxEVT_TEXT, dialog.expression->GetId());
    dialog.expression->ChangeValue("x*0.5");
    // ChangeValue sends no text event, so the handler is called by hand and runs once for this
    // text.
    dialog.on_text_changed(changed);
    EXPECT_EQ(dialog.status->GetValue(), "Syntax Ok.");
    EXPECT_EQ(route->get_function(), "x*0.5") << "in force at once";
    dialog.expression->ChangeValue("x*0.5*");
    dialog.on_text_changed(changed);
    EXPECT_NE(dialog.status->GetValue(), "Syntax Ok.");
    EXPECT_FALSE(dialog.status->GetValue().empty()) << "the parser's message";
    EXPECT_EQ(route->get_function(), "x*0.5") << "a failing text leaves the formula";

    // The second preset: checked without its comment, stored with it.
    dialog.expression->SetSelection(1);
    dialog.expression->ChangeValue(dialog.expression->GetString(1));
    dialog.on_text_changed(changed);
    EXPECT_EQ(route->get_function(), "1.0 - x                         // the negative");

    // A slider writes the linear formula.
    dialog.base_slider->SetValue(0);
    dialog.range_slider->SetValue(1000);
    wxScrollEvent scrolled(wxEVT_SCROLL_THUMBTRACK, dialog.base_slider->GetId());
    dialog.on_slider(scrolled);
    // 0 and 1000 thousandths are written with three decimals, as "0.000" and "1.000"; the text and
    // the route change together.
    EXPECT_EQ(dialog.get_formula(), "0.000 + 1.000*x");
    EXPECT_EQ(route->get_function(), "0.000 + 1.000*x");

    // Off: the setting is written at once, and typing touches neither the status nor the route.
    dialog.update_while_typing->SetValue(false);
    wxCommandEvent clicked(wxEVT_CHECKBOX, dialog.update_while_typing->GetId());
    dialog.on_update_while_typing(clicked);
    {
        singleton_ref<qel_config> config;
        // The default of -1 tells a stored 0 from a setting that was not written.
        EXPECT_EQ(config->get_int("/routeediting/", "updatewhiletyping", -1), 0);
    }
    dialog.expression->ChangeValue("x +");
    dialog.on_text_changed(changed);
    // "x +" would fail the check, so the old message shows that the text was not looked at.
    EXPECT_EQ(dialog.status->GetValue(), "Syntax Ok.");
    EXPECT_EQ(route->get_function(), "0.000 + 1.000*x");
}

TEST_F(route_editing, favourites_replace_the_presets_and_grow_at_each_use)
{
    // Two uses with the same formula: the first stores the presets together with it, the second
    // adds to that stored list, and a formula already there is entered again.
    for (int use = 0; use < 2; ++use) {
        qel_routedialog dialog(nullptr, "Expression Editor", route, "x*0.5");
        when_open([](qel_routedialog& d) {
            wxCommandEvent add(wxEVT_BUTTON, qel_routedialog::add_to_favourites_id);
            add.SetEventObject(d.FindWindow(qel_routedialog::add_to_favourites_id));
            // The event starts at the button and rises to the dialog like a click. The action
            // calls no EndModal, so the handler itself must close the dialog with OK.
            d.FindWindow(qel_routedialog::add_to_favourites_id)->GetEventHandler()->ProcessEvent(add);
        });
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    }
    // A new dialog is made so that the list comes from the settings and not from the controls of
    // an earlier one.
    qel_routedialog dialog(nullptr, "Expression Editor", route, "x");
    std::vector<wxString> listed;
    for (unsigned int i = 0; i < dialog.expression->GetCount(); ++i) {
        listed.push_back(dialog.expression->GetString(i));
    }
    EXPECT_EQ(listed, (std::vector<wxString>{"1.0 * x                         // the simplest - just pass",
                                             "1.0 - x                         // the negative", "x*0.5", "x*0.5"}));
    singleton_ref<qel_config> config;
    EXPECT_EQ(config->get_int("/routeediting/", "updatewhiletyping", -1), 1) << "the attributes stay";
}

}  // namespace
