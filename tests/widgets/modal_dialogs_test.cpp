// The toolkit's questions and the program's own dialogs: the dialogs in the seam answer; a
// question of the program's own kind that they do not answer themselves is cancelled, with a line
// in the log, as it is while the seam is empty.
#include "widgets/modal_dialogs.h"

#include "tests/support/log_capture.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
