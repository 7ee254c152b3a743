// The show file dialog and the show file it writes: the seven members in row order under
// "showfilemembers", read back by Python's XML reader and by the dialog's own reader, missing
// members read as empty, and a row's "..." keeping its path when the picker is cancelled.
#include "dialogs/qel_dialogshowfile.h"

#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"
#include "widgets/modal_dialogs.h"

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The first test needs no dialog object: it passes a set of paths through the static writer and
// reader, with Python as a second reader in between. The second builds a dialog and lets a
// scripted picker, put into modal_dialogs_seam, answer its file requests. The show files have
// relative names, so the writer, the Python process and the reader must all run in the same
// working directory. The fixture starts the GUI once for the suite, and each test is skipped when
// that fails.
class dialogshowfile_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui = start_wx_gui("qel_dialogshowfile_test"); }
    void SetUp() override
    {
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
    }
    static bool gui;
};
bool dialogshowfile_test::gui = false;

// Answers are used up from the front, one a call. An empty string stands for a cancel, and so does
// a list that has run out, so a test need only script the calls it cares about.
struct answering_pickers : modal_dialogs {
    file_dialog_answer choose_file(const file_dialog_request& request) override
    {
        requests.push_back(request);
        file_dialog_answer answer;
        answer.confirmed = !answers.empty() && !answers.front().empty();
        answer.path = answers.empty() ? wxString() : answers.front();
        if (!answers.empty()) {
            answers.erase(answers.begin());
        }
        return answer;
    }
    std::vector<wxString> answers;
    std::vector<file_dialog_request> requests;
};

std::string read_all(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(dialogshowfile_test, writes_the_members_in_row_order_and_reads_them_back)
{
    temp_folder folder("dialogshowfile");
    // The empty paths at 2 and 5 show that an unset member is still written as an attribute, and
    // the ampersand at 3 shows that values are escaped.
    const qel_dialogshowfile::member_paths paths = {"show/a.qls", "b.qelpreload", "", "k & l.qelkeystone2",
                                                    "m.midimappings", "", "/k/keys.keyboardmappings"};
    ASSERT_TRUE(qel_dialogshowfile::write_showfile("show.qelshowfile", paths));
    // An independent reader sees the document as written: no declaration, attributes in order.
    FILE* python = popen("python3 -c \"import xml.etree.ElementTree as E; r=E.parse('show.qelshowfile').getroot(); "
                         "m=r.find('showfilemembers'); print(r.tag, r.get('qel_showfile'), list(m.attrib.items()))\"",
                         "r");
    ASSERT_NE(python, nullptr);
    char line[1024] = {};
    ASSERT_NE(fgets(line, sizeof line, python), nullptr);
    pclose(python);
    EXPECT_STREQ(line, "qel_showfile 1918 [('setfile', 'show/a.qls'), ('preloadfile', 'b.qelpreload'), ('playlistfile', ''), "
                       "('keystonefile', 'k & l.qelkeystone2'), ('midifile', 'm.midimappings'), ('dmxfile', ''), "
                       "('keyboardfile', '/k/keys.keyboardmappings')]\n");
    // Python's parser would accept an XML declaration without a trace, so the raw text is checked:
    // rfind from position 0 can only match at the very start.
    EXPECT_EQ(read_all("show.qelshowfile").rfind("<qel_showfile", 0), 0u);

    qel_dialogshowfile::member_paths read;
    ASSERT_TRUE(qel_dialogshowfile::read_showfile("show.qelshowfile", read));
    EXPECT_EQ(read, paths);

    // Missing members and another root read as empty; a file that is no XML does not read.
    std::ofstream("partial.qelshowfile") << "<qel_showfile><showfilemembers setfile=\"s.qls\" /></qel_showfile>";
    std::ofstream("other.qelshowfile") << "<other><showfilemembers setfile=\"s.qls\" /></other>";
    std::ofstream("broken.qelshowfile") << "<qel_showfile><showfilemembers";
    // The variable still holds the seven paths read above, so the empty members expected here also
    // prove that a read clears old values.
    ASSERT_TRUE(qel_dialogshowfile::read_showfile("partial.qelshowfile", read));
    EXPECT_EQ(read, (qel_dialogshowfile::member_paths{"s.qls", "", "", "", "", "", ""}));
    ASSERT_TRUE(qel_dialogshowfile::read_showfile("other.qelshowfile", read));
    EXPECT_EQ(read, qel_dialogshowfile::member_paths{});
    EXPECT_FALSE(qel_dialogshowfile::read_showfile("broken.qelshowfile", read));
}

TEST_F(dialogshowfile_test, a_rows_picker_fills_its_field_and_a_cancel_keeps_it)
{
    answering_pickers pickers;
    pickers.answers = {"/shows/opening.qls", ""};
    // Declared after the pickers and before the dialog, so the dialog is destroyed first and the
    // pickers last.
    qel_seam_filling<modal_dialogs> in_place(modal_dialogs_seam, &pickers);
    qel_dialogshowfile dialog(nullptr, "Assemble a Showfile");
    EXPECT_EQ(dialog.GetTitle(), "Showfile Dialog");
    EXPECT_EQ(dialog.get_paths(), qel_dialogshowfile::member_paths{});
    dialog.choose_file(0);
    // The second answer is the empty one, a cancel on the row just filled.
    dialog.choose_file(0);
    EXPECT_EQ(dialog.fields[0]->GetValue(), "/shows/opening.qls");
    // Two requests prove that the cancelled call did reach the picker.
    ASSERT_EQ(pickers.requests.size(), 2u);
    EXPECT_EQ(pickers.requests[0].message, "Load Set");
    EXPECT_EQ(pickers.requests[0].wildcard, "*.qls");
    EXPECT_TRUE(pickers.requests[0].open);
    // A path typed into the last row counts without any picker.
    dialog.fields[6]->SetValue("keys.keyboardmappings");
    EXPECT_EQ(dialog.get_paths()[6], "keys.keyboardmappings");
}
