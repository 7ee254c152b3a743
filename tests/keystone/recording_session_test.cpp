// The recording session document: saved, loaded and saved again the same; the session's own entry
// in front of the speakers; stepping through them; files that are refused change nothing.
#include "keystone/qel_revelosession.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string and no error, so a comparison of two files
// alone would not notice if both were missing.
std::string file_text(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class recording_session : public ::testing::Test {
protected:
    void SetUp() override
    {
        singleton_ref<qel_config> config;
        config->set_int("/stability/", "allerrcount", 0);
    }
    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    // Declared first and so destroyed last: the folder is still there while the log and the
    // session are released.
    temp_folder folder{"recording_session_test"};
    log_capture log;
    singleton_ref<qel_revelosession> session;
};

}  // namespace

TEST_F(recording_session, saves_loads_and_saves_again_the_same)
{
    // A fresh session shows no speaker, its title and language.
    EXPECT_EQ(session->status_texts(), (std::vector<std::string>{"", "", "Revelo Recording Session", "deu"}));

    // The unnamed stream is closed at the end of the statement, so the whole document is on disk
    // before load_file reads it.
    std::ofstream(path("talks.rec")) << "<?xml version=\"1.0\" ?><ReveloSession Date=\"17.12.2026\" Title=\"Talks\" "
                                        "Filepath=\"/rec\" CurrentOcrLanguage=\"eng\"><color r=\"0.25\" g=\"0.5\" "
                                        "b=\"0.75\" a=\"1\" /><Speaker Name=\"Ada\" Title=\"Keynote\" />"
                                        "<Speaker Name=\"Grace\" /></ReveloSession>";
    ASSERT_TRUE(session->load_file(path("talks.rec")));
    EXPECT_TRUE(session->loaded);
    // The session itself (title, date) comes first, then the speakers; no title gives "".
    EXPECT_EQ(session->speaker_names, (std::vector<std::string>{"Talks", "Ada", "Grace"}));
    EXPECT_EQ(session->speaker_titles, (std::vector<std::string>{"17.12.2026", "Keynote", ""}));
    EXPECT_EQ(session->status_texts(), (std::vector<std::string>{"Talks", "17.12.2026", "Talks", "eng"}));
    EXPECT_FLOAT_EQ(float(session->color.b), 0.75f);
    // Three steps over three entries, from 0 to 1 to 2, and the third has nowhere left to go.
    for (int i = 0; i < 3; ++i) {
        session->step_speaker(true);
    }
    EXPECT_EQ(session->current, 2) << "stepping stops at the last speaker";
    EXPECT_EQ(session->status_texts()[0], "Grace");
    // Back to 1, then to the first entry, and one step further back, which must stay at 0 and not
    // go below.
    session->step_speaker(false);
    session->first_speaker();
    session->step_speaker(false);
    EXPECT_EQ(session->current, 0);

    // The two files compared are both written by the session, since the text above is laid out by
    // hand and need not match byte for byte. The load between them shows that saving keeps
    // everything it can read.
    ASSERT_TRUE(session->save(path("first.rec")));
    ASSERT_TRUE(session->load(path("first.rec")));
    ASSERT_TRUE(session->save(path("second.rec")));
    EXPECT_EQ(file_text(path("first.rec")), file_text(path("second.rec")));
    // Loading puts the session's entry in front each time. Had it been saved as a speaker, the
    // reload would give four names.
    EXPECT_EQ(session->speaker_names.size(), 3u) << "the session's own entry is not written back";
    EXPECT_NE(file_text(path("first.rec")).find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"),
              std::string::npos);
}

TEST_F(recording_session, files_that_do_not_load_change_nothing)
{
    std::ofstream(path("good.rec")) << "<ReveloSession Title=\"Kept\"><Speaker Name=\"Ada\" /></ReveloSession>";
    ASSERT_TRUE(session->load_file(path("good.rec")));
    // A well-formed document with another root element; the next file breaks off inside its first
    // tag, and missing.rec is never written.
    std::ofstream(path("other.rec")) << "<SomethingElse Title=\"Other\" />";
    std::ofstream(path("broken.rec")) << "<ReveloSession Title=\"Broken\"";
    for (const char* name : {"other.rec", "broken.rec", "missing.rec"}) {
        EXPECT_FALSE(session->load(path(name))) << name;
        EXPECT_EQ(session->title, "Kept") << name;
        // The session's own entry and Ada. A load that cleared the list before it checked the file
        // would leave fewer.
        EXPECT_EQ(session->speaker_names.size(), 2u) << name;
    }
    // Saving goes to the file that loaded, never to one that did not.
    EXPECT_EQ(session->get_current_file(), path("good.rec"));
    // The refused file itself must also be as it was, so loading has not written anything into it.
    EXPECT_EQ(file_text(path("other.rec")), "<SomethingElse Title=\"Other\" />");
}
