// The playlist wizard: text files read as lines in any of their encodings, the wizard type's enable
// rules, and a modal run through the program's dialogs that sets the opener's ranges and returns
// every choice.
#include "dialogs/qel_dialog_preload2playlist.h"

#include "dialogs/program_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <fstream>

namespace {

class wizard_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui = start_wx_gui("qel_dialog_preload2playlist_test"); }

    void SetUp() override
    {
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
    }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static bool gui;
    temp_folder folder{"wizard"};
};

bool wizard_test::gui = false;

TEST_F(wizard_test, text_files_become_one_slide_a_line_in_any_encoding)
{
    qel_dialog_preload2playlist wizard(nullptr, "Preload to Playlist");
    EXPECT_EQ(wizard.GetTitle(), "Playlist Creation Wizard");
    struct file_case {
        const char* what;
        std::string bytes;
    };
    // "Érste", an empty line, "a;b" with CR LF, LF and CR line ends.
    std::string utf16("\xFF\xFE");
    for (char16_t unit : std::u16string(u"\u00C9rste\r\n\r\na;b")) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    const file_case cases[] = {
        {"UTF-8 with CR LF", "\xC3\x89rste\r\n\r\na;b\r\n"},
        {"UTF-8 mark and LF", "\xEF\xBB\xBF\xC3\x89rste\n\na;b"},
        {"UTF-16 mark", utf16},
        {"CR alone", "\xC3\x89rste\r\ra;b\r"},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(wizard.read_text_file(write("slides.txt", c.bytes)));
        const std::vector<wxString> expected{wxString::FromUTF8("\xC3\x89rste"), "", "a;b"};
        EXPECT_EQ(wizard.get_lines(), expected);
        EXPECT_EQ(wizard.text_box->GetValue(), wxString::FromUTF8("\xC3\x89rste\n\na;b\n"));
    }
    // A file that cannot be read keeps the lines read before.
    EXPECT_FALSE(wizard.read_text_file(folder.path() + "/missing.txt"));
    EXPECT_EQ(wizard.get_lines().size(), 3u);

    // Preloads: the text source is off; text: the preload range is off.
    EXPECT_FALSE(wizard.text_box->IsEnabled());
    EXPECT_TRUE(wizard.amount->IsEnabled());
    wizard.wizard_type->SetSelection(1);
    wizard.on_wizard_type();
    EXPECT_TRUE(wizard.text_box->IsEnabled());
    EXPECT_FALSE(wizard.start_at_preload->IsEnabled());
    EXPECT_FALSE(wizard.amount->IsEnabled());
}

TEST_F(wizard_test, the_program_dialogs_run_the_wizard_with_the_openers_ranges)
{
    program_dialogs dialogs;
    const std::string slides = write("two.txt", "one\ntwo\n");
    wxTheApp->CallAfter([&slides] {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* wizard = dynamic_cast<qel_dialog_preload2playlist*>(window);
            if (!wizard) {
                continue;
            }
            // The opener's range and amount are set before the operator sees them.
            EXPECT_EQ(wizard->amount->GetMax(), 12);
            EXPECT_EQ(wizard->amount->GetValue(), 5);
            EXPECT_EQ(wizard->start_at_preload->GetMax(), 12);
            EXPECT_EQ(wizard->fade_mode->GetSelection(), 2);
            EXPECT_TRUE(wizard->clear_playlist->GetValue());
            wizard->wizard_type->SetSelection(1);
            wizard->read_text_file(slides);
            wizard->playlist_column->SetValue(2);
            wizard->loop_mode->SetSelection(1);
            wizard->fade_mode->SetSelection(3);
            wizard->EndModal(wxID_OK);
        }
    });
    playlist_wizard_request request;
    request.places = 12;
    request.amount = 5;
    const playlist_wizard_answer answer = dialogs.playlist_wizard(request);
    ASSERT_TRUE(answer.confirmed);
    EXPECT_TRUE(answer.from_text);
    EXPECT_EQ(answer.lines, (std::vector<wxString>{"one", "two"}));
    EXPECT_EQ(answer.column, 2);
    EXPECT_EQ(answer.loop_mode, "loop");
    EXPECT_EQ(answer.fade_mode, 3);
    EXPECT_EQ(answer.fade_in_ms, 1000);
    EXPECT_TRUE(answer.rebuild);
}

}  // namespace
