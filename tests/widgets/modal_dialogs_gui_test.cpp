// The standard dialogs of the dialog seam with the real toolkit: each holds the frame-loop
// suspender while it is up and lets it go when it closes. The toolkit's modal-dialog hook sees
// every dialog as it opens and answers it in place of the operator.
#include "widgets/modal_dialogs.h"

#include "shell/frame_values.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/colordlg.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/textdlg.h>

#include <string>
#include <vector>

namespace {

// Notes each dialog that opens and whether the frame loop was suspended then, and cancels it.
class answering_hook : public wxModalDialogHook {
public:
    answering_hook() { Register(); }
    ~answering_hook() override { Unregister(); }

    int Enter(wxDialog* dialog) override
    {
        std::string kind = "other";
        if (dynamic_cast<wxTextEntryDialog*>(dialog)) {
            kind = "text";
        } else if (dynamic_cast<wxFileDialog*>(dialog)) {
            kind = "file";
        } else if (dynamic_cast<wxColourDialog*>(dialog)) {
            kind = "colour";
        }
        opened.push_back(kind);
        suspended.push_back(frameloop_is_suspended());
        return wxID_CANCEL;
    }

    std::vector<std::string> opened;
    std::vector<bool> suspended;
};

TEST(modal_dialogs_gui, standard_dialogs_suspend_the_frame_loop_while_they_are_up)
{
    if (!start_wx_gui("modal_dialogs_gui_test")) {
        GTEST_SKIP() << "no display";
    }
    answering_hook hook;
    modal_dialogs& dialogs = modal_dialogs::current();

    text_entry_request text;
    text.message = "Name";
    EXPECT_FALSE(dialogs.enter_text(text).confirmed);
    file_dialog_request file;
    file.wildcard = "*.qls";
    EXPECT_FALSE(dialogs.choose_file(file).confirmed);
    colour_request colour;
    colour.title = "New colour";
    colour.initial = *wxRED;
    EXPECT_FALSE(dialogs.choose_colour(colour).confirmed);

    EXPECT_EQ(hook.opened, (std::vector<std::string>{"text", "file", "colour"}));
    EXPECT_EQ(hook.suspended, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(frameloop_is_suspended());
}

}  // namespace
