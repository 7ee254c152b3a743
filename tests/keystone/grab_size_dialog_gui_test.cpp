// The grab size dialog of DMX and matrix-server grabbers, run modally from the grabber as the
// keystone editor runs it and answered as the operator would: it shows the grab size within the
// render size, OK cuts a size to the render size, a zero side gives no size, Cancel keeps it.
#include "dialogs/qel_dialog_grabber.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "shell/qel_config.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/wx_gui.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/spinctrl.h>

#include <memory>

namespace {

// Opens the grabber's size dialog for real and answers it from inside its own modal loop. The
// fixture needs both a GL context and a display and skips the test if either is lacking; it also
// sets the output to 320 x 240, which becomes the limit of the dialog's fields. Since the call
// that opens the dialog blocks, each case queues its answer first and checks the grabber's size
// afterwards.
class grab_size_dialog : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!start_wx_gui("grab_size_dialog_gui_test")) {
            GTEST_SKIP() << "no display";
        }
        registry = std::make_unique<qel_widgetregistry>();
        singleton_ref<qel_config> config;
        config->set_int("/windows/out/", "sizeX", 320);
        config->set_int("/windows/out/", "sizeY", 240);
    }
    void TearDown() override
    {
        // After a skip the registry was never made, and resetting an empty pointer does nothing.
        registry.reset();
        gl_test::TearDown();
    }

    std::unique_ptr<qel_widgetregistry> registry;
};

qel_dialog_grabber* modal_grab_size_dialog()
{
    for (wxWindow* window : wxTopLevelWindows) {
        // Only a dialog that is running modally counts, as EndModal is valid for no other.
        if (auto* dialog = dynamic_cast<qel_dialog_grabber*>(window); dialog && dialog->IsModal()) {
            return dialog;
        }
    }
    return nullptr;
}

}  // namespace

TEST_F(grab_size_dialog, shows_the_grab_size_and_takes_what_ok_gives)
{
    struct answer_case {
        const char* what;
        int width;
        int height;
        bool ok;
        int expected_width;
        int expected_height;
    };
    // The grabber starts each case at 12 x 9, so the Cancel case must end there.
    const answer_case cases[] = {
        {"a size within the render size", 64, 48, true, 64, 48},
        {"a size past the render size is cut to it", 500, 100, true, 320, 100},
        {"a zero side gives no size", 0, 50, true, 0, 0},
        {"Cancel keeps the size", 30, 20, false, 12, 9},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.what);
        qel_keystone2grabber_dmx grabber;
        grabber.set_grab_size(12, 9);
        bool answered = false;
        // Queued before the dialog opens and run by its event loop. The captured locals are still
        // alive then, because the call below returns only after the dialog has closed.
        wxTheApp->CallAfter([&] {
            qel_dialog_grabber* dialog = modal_grab_size_dialog();
            ASSERT_NE(dialog, nullptr);
            answered = true;
            EXPECT_EQ(dialog->GetTitle(), "Dialog Grabsize");
            EXPECT_EQ(dialog->width_field()->GetValue(), 12);
            EXPECT_EQ(dialog->height_field()->GetValue(), 9);
            EXPECT_EQ(dialog->width_field()->GetMax(), 320);
            EXPECT_EQ(dialog->height_field()->GetMax(), 240);
            dialog->width_field()->SetValue(c.width);
            dialog->height_field()->SetValue(c.height);
            dialog->EndModal(c.ok ? wxID_OK : wxID_CANCEL);
        });
        grabber.edit_grabber_settings();
        // Without this check, the Cancel case would also pass if no dialog had ever appeared.
        EXPECT_TRUE(answered);
        int width = -1;
        int height = -1;
        grabber.get_grab_size(width, height);
        EXPECT_EQ(width, c.expected_width);
        EXPECT_EQ(height, c.expected_height);
    }
}
