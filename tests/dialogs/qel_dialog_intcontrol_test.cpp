// The number dialog of the integer field: the accessors the field sets it up and reads it with,
// the pool choice only where pools are allowed, the pool text kept while "Number" is shown, and a
// modal run confirmed with Return in the spinner or cancelled with the close box.
#include "dialogs/qel_dialog_intcontrol.h"

#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace {

class dialog_intcontrol_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui = start_wx_gui("qel_dialog_intcontrol_test"); }

    void SetUp() override
    {
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
    }

    static bool gui;
};

bool dialog_intcontrol_test::gui = false;

TEST_F(dialog_intcontrol_test, plain_numbers_and_pools_read_back_as_text)
{
    qel_dialog_intcontrol dialog(nullptr, "Number Settings");
    EXPECT_EQ(dialog.GetTitle(), "Integer Settings");
    EXPECT_EQ(dialog.pool_field()->GetValue(), "");
    ASSERT_EQ(dialog.type_choice()->GetCount(), 2u);
    EXPECT_EQ(dialog.type_choice()->GetString(1), "Number from random pool");

    dialog.set_range_and_value(-5, 10, 7);
    dialog.set_pool_allowed(true);
    dialog.set_pool_text("");
    EXPECT_FALSE(dialog.is_pool_selected());
    EXPECT_EQ(dialog.get_result_text(), "7");
    EXPECT_EQ(dialog.number_spinner()->GetMin(), -5);
    EXPECT_EQ(dialog.number_spinner()->GetMax(), 10);
    EXPECT_FALSE(dialog.pool_field()->IsEnabled());

    dialog.set_pool_text("2x5");
    EXPECT_TRUE(dialog.is_pool_selected());
    EXPECT_EQ(dialog.get_result_text(), "2x5");
    EXPECT_TRUE(dialog.pool_field()->IsEnabled());
    EXPECT_FALSE(dialog.number_spinner()->IsEnabled());

    // Switching to "Number" and back keeps the pool text; meanwhile the field is empty.
    for (const int selection : {0, 1}) {
        dialog.type_choice()->SetSelection(selection);
        dialog.update_type();
        EXPECT_EQ(dialog.pool_field()->GetValue(), selection == 0 ? "" : "2x5");
    }
}

TEST_F(dialog_intcontrol_test, without_pool_support_the_type_stays_number)
{
    qel_dialog_intcontrol dialog(nullptr, "Number Settings");
    dialog.set_range_and_value(0, 100, 40);
    dialog.set_pool_allowed(false);
    dialog.set_pool_text("1-3");
    EXPECT_FALSE(dialog.is_pool_selected());
    EXPECT_EQ(dialog.get_result_text(), "40");
    EXPECT_FALSE(dialog.type_choice()->IsShown());
    EXPECT_FALSE(dialog.pool_field()->IsShown());
}

TEST_F(dialog_intcontrol_test, return_in_the_spinner_confirms_the_modal_dialog)
{
    qel_dialog_intcontrol dialog(nullptr, "Number Settings");
    dialog.set_range_and_value(0, 100, 40);
    dialog.set_pool_allowed(true);
    dialog.set_pool_text("");
    wxTheApp->CallAfter([&dialog] {
        dialog.number_spinner()->SetValue(64);
        wxCommandEvent enter(wxEVT_TEXT_ENTER, dialog.number_spinner()->GetId());
        enter.SetEventObject(dialog.number_spinner());
        dialog.number_spinner()->GetEventHandler()->ProcessEvent(enter);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.get_result_text(), "64");
    wxTheApp->CallAfter([&dialog] { dialog.Close(); });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL) << "the close box cancels, though OK is the only button";
}

}  // namespace
