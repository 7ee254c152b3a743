// The network and matrix-server grabbers' settings dialogs: their titles and initial texts, how a
// grabber with a size is shown (size fixed, area with six decimals), what OK and closing give, and
// the number fields' reading of bad texts.
#include "dialogs/qel_dialog_ipgrabber.h"
#include "dialogs/qel_dialog_olmagrabber.h"

#include "tests/support/german_locale.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace {

class grabber_settings_dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui = start_wx_gui("grabber_settings_dialogs_test"); }
    void SetUp() override
    {
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
    }
    static bool gui;
};
bool grabber_settings_dialogs::gui = false;

TEST(grabber_settings_numbers, whole_texts_with_a_decimal_point_only)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {{"0.25", 0.25}, {"1", 1.0}, {"-0.5", -0.5}, {"0,5", 0.0}, {"word", 0.0},
                 {"", 0.0},      {"0.5x", 0.0}, {" 0.5", 0.0}, {"1e999", 0.0}, {"nan", 0.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(qel_dialog_grabbersettings::read_number_field(c.text), c.value) << c.text;
    }
}

TEST_F(grabber_settings_dialogs, family_members_differ_in_title_and_initial_texts)
{
    qel_dialog_ipgrabber network(nullptr, "ignored");
    qel_dialog_olmagrabber matrix(nullptr, "ignored");
    EXPECT_EQ(network.GetTitle(), "Network Grabber Settings");
    EXPECT_EQ(matrix.GetTitle(), "OLMA Grabber Settings");
    // OK on a new grabber applies the initial texts.
    const grabber_area n = network.read_area(true);
    EXPECT_EQ(n.width, 256);
    EXPECT_EQ(n.height, 256);
    EXPECT_DOUBLE_EQ(n.centre_x, 0.225);
    EXPECT_DOUBLE_EQ(n.corner1_y, -0.125);
    const grabber_area m = matrix.read_area(true);
    EXPECT_EQ(m.width, 100);
    EXPECT_EQ(m.height, 18);
    EXPECT_DOUBLE_EQ(m.centre_x, 0.5);
    EXPECT_DOUBLE_EQ(m.centre_y, 0.5);
    EXPECT_DOUBLE_EQ(m.corner2_x, 0.5);
    EXPECT_EQ(matrix.x_field()->GetValue(), "0.0");
    EXPECT_EQ(matrix.extent_y_field()->GetValue(), "1.00");
}

TEST_F(grabber_settings_dialogs, grabber_with_a_size_keeps_it_and_moves_its_area)
{
    german_locale german;  // six decimals with a point whatever the locale
    qel_dialog_ipgrabber dialog(nullptr, "");
    grabber_area before;
    before.width = 64;
    before.height = 32;
    before.centre_x = 0.3;
    before.centre_y = 0.3;
    before.corner1_x = -0.2;
    before.corner1_y = -0.1;
    before.corner2_x = 0.2;
    before.corner2_y = 0.1;
    dialog.show_area(before);
    EXPECT_FALSE(dialog.width_field()->IsEnabled());
    EXPECT_FALSE(dialog.height_field()->IsEnabled());
    EXPECT_EQ(dialog.width_field()->GetValue(), 64);
    EXPECT_EQ(dialog.x_field()->GetValue(), "0.100000");
    EXPECT_EQ(dialog.y_field()->GetValue(), "0.200000");
    EXPECT_EQ(dialog.extent_x_field()->GetValue(), "0.400000");
    EXPECT_EQ(dialog.extent_y_field()->GetValue(), "0.200000");

    // x 0.1, y 0.2, 0.4 by 0.2 is centred at (0.3, 0.3) with corners (-0.2, -0.1) and (0.2, 0.1).
    grabber_area ok = dialog.read_area(true);
    EXPECT_EQ(ok.width, 64);
    EXPECT_NEAR(ok.centre_x, 0.3, 1e-12);
    EXPECT_NEAR(ok.centre_y, 0.3, 1e-12);
    EXPECT_NEAR(ok.corner1_x, -0.2, 1e-12);
    EXPECT_NEAR(ok.corner2_y, 0.1, 1e-12);

    // A word in an extent gives an empty area at the position.
    dialog.extent_x_field()->ChangeValue("wide");
    dialog.x_field()->ChangeValue("0,5");
    ok = dialog.read_area(true);
    EXPECT_DOUBLE_EQ(ok.centre_x, 0.0);
    EXPECT_DOUBLE_EQ(ok.corner1_x, 0.0);
    EXPECT_DOUBLE_EQ(ok.corner2_x, 0.0);
}

TEST_F(grabber_settings_dialogs, closing_the_window_resets_to_the_default_square)
{
    qel_dialog_olmagrabber dialog(nullptr, "");
    grabber_area before;
    before.width = 10;
    before.height = 10;
    before.corner2_x = before.corner2_y = 0.5;
    // The close box ends the modal run without OK.
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.Close(); });
    closer.StartOnce(50);
    const grabber_area after = dialog.run(before);
    EXPECT_EQ(after.width, 256);
    EXPECT_EQ(after.height, 256);
    EXPECT_DOUBLE_EQ(after.centre_x, 0.25);
    EXPECT_DOUBLE_EQ(after.centre_y, 0.25);
    EXPECT_DOUBLE_EQ(after.corner1_x, -0.1);
    EXPECT_DOUBLE_EQ(after.corner2_y, 0.1);
}

}  // namespace
