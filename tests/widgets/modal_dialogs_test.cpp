// The toolkit's questions and the program's own dialogs: the dialogs in the seam answer; a
// question of the program's own kind that they do not answer themselves is cancelled, with a line
// in the log, as it is while the seam is empty.
#include "widgets/modal_dialogs.h"

#include "shell/outside_cause.h"
#include "tests/support/log_capture.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Stands for the program's dialogs: every question of the program's own kind is answered.
class answering_program : public modal_dialogs {
public:
    expression_answer edit_expression(const expression_request& request) override
    {
        expression_answer answer;
        answer.confirmed = true;
        answer.formula = request.formula + " * 2";
        return answer;
    }
    number_entry_answer enter_number(const number_entry_request& request) override
    {
        number_entry_answer answer;
        answer.confirmed = true;
        answer.text = "7";
        return answer;
    }
    int show_message_box(const message_box_request& request) override { return wxID_YES; }
};

// A test's replacement that answers the text entry only.
class text_only : public modal_dialogs {
public:
    text_entry_answer enter_text(const text_entry_request& request) override
    {
        text_entry_answer answer;
        answer.confirmed = true;
        answer.text = "typed";
        return answer;
    }
};

class modal_dialogs_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui = start_wx_gui("modal_dialogs_test"); }

    void SetUp() override
    {
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
    }

    static bool gui;
};

bool modal_dialogs_test::gui = false;

TEST_F(modal_dialogs_test, the_dialogs_in_the_seam_answer_and_leave_the_rest_cancelled)
{
    answering_program program;
    {
        qel_seam_filling<modal_dialogs> in_place(modal_dialogs_seam, &program);
        EXPECT_EQ(&modal_dialogs::current(), &program);
        EXPECT_EQ(modal_dialogs::current().show_message_box(message_box_request()), wxID_YES);
        EXPECT_EQ(modal_dialogs::current().enter_number(number_entry_request()).text, "7");
        expression_request expression;
        expression.formula = "x";
        EXPECT_EQ(modal_dialogs::current().edit_expression(expression).formula, "x * 2");
    }

    text_only replacement;
    qel_seam_filling<modal_dialogs> in_place(modal_dialogs_seam, &replacement);
    EXPECT_EQ(&modal_dialogs::current(), &replacement);
    EXPECT_EQ(modal_dialogs::current().enter_text(text_entry_request()).text, "typed");
    log_capture log;
    EXPECT_EQ(modal_dialogs::current().show_message_box(message_box_request()), wxID_CANCEL);
    EXPECT_TRUE(modal_dialogs::current().choose_codec(codec_request()).external);
    EXPECT_FALSE(modal_dialogs::current().choose_codec(codec_request()).remember);
}

TEST_F(modal_dialogs_test, without_the_program_dialogs_the_question_is_cancelled_and_logged)
{
    log_capture log;
    EXPECT_EQ(modal_dialogs::current().show_message_box(message_box_request()), wxID_CANCEL);
    EXPECT_FALSE(modal_dialogs::current().enter_number(number_entry_request()).confirmed);
    EXPECT_FALSE(modal_dialogs::current().edit_expression(expression_request()).confirmed);
    int cancelled = 0;
    for (const auto& record : log.records()) {
        cancelled += record.text.find("the program's dialogs are not in place") != std::string::npos;
    }
    EXPECT_EQ(cancelled, 3);
}

// Stands for the program's dialogs while something from outside asks: it must not be asked.
class never_asked : public answering_program {
public:
    file_dialog_answer choose_file(const file_dialog_request&) override
    {
        ADD_FAILURE() << "a file chooser for what came from outside";
        file_dialog_answer answer;
        answer.confirmed = true;
        return answer;
    }
    int show_message_box(const message_box_request&) override
    {
        ADD_FAILURE() << "a message box for what came from outside";
        return wxID_YES;
    }
};

TEST_F(modal_dialogs_test, what_comes_from_outside_takes_a_remote_commands_answers_without_a_dialog)
{
    never_asked program;
    qel_seam_filling<modal_dialogs> in_place(modal_dialogs_seam, &program);
    log_capture log;
    forget_outside_reports();
    outside_cause packet("OSC");
    modal_dialogs& asked = modal_dialogs::current();
    EXPECT_NE(&asked, &program);
    struct box_case {
        long style;
        int answer;
    };
    // A question is declined, a notice taken as read.
    const box_case boxes[] = {
        {wxYES_NO | wxICON_QUESTION, wxID_NO},
        {wxYES_NO | wxCANCEL, wxID_CANCEL},
        {wxOK, wxID_YES},
        {0, wxID_YES},
    };
    for (const box_case& c : boxes) {
        message_box_request request;
        request.title = "Image Sequence detected";
        request.style = c.style;
        EXPECT_EQ(asked.show_message_box(request), c.answer) << c.style;
    }
    file_dialog_request locate;
    locate.message = "Error: File not found - Please locate 3DS File";
    EXPECT_FALSE(asked.choose_file(locate).confirmed);
    EXPECT_FALSE(asked.enter_text(text_entry_request()).confirmed);
    EXPECT_FALSE(asked.choose_folder(folder_dialog_request()).confirmed);
    EXPECT_FALSE(asked.choose_item(choice_request()).confirmed);
    EXPECT_EQ(asked.enter_whole_number(whole_number_request()), -1);
    EXPECT_FALSE(asked.edit_expression(expression_request()).confirmed);
    EXPECT_FALSE(asked.enter_number(number_entry_request()).confirmed);
    EXPECT_FALSE(asked.leave_kiosk_mode("Kiosk Mode"));
    EXPECT_FALSE(asked.enter_date_or_time(date_time_request()).confirmed);
    EXPECT_FALSE(asked.playlist_wizard(playlist_wizard_request()).confirmed);
    EXPECT_EQ(asked.popup_menu(popup_menu_request()), wxID_NONE);
    // Nothing lost: a snapshot becomes a new patch, a movie plays through the external codec.
    const patch_replacement_answer patch = asked.replace_patch(patch_replacement_request());
    EXPECT_TRUE(patch.confirmed);
    EXPECT_FALSE(patch.replace);
    EXPECT_TRUE(asked.choose_codec(codec_request()).external);
    EXPECT_FALSE(asked.choose_codec(codec_request()).remember);
    // Each answer counts for the main window's mark and is logged (a few a second), naming the
    // question and where it came from.
    EXPECT_EQ(unseen_outside_reports(), 18u);
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "modal_dialogs - the file chooser \"Error: File not found - Please locate 3DS File\" was not "
                        "shown for what came from OSC; answered: no file"),
              lines.end());
}

}  // namespace
