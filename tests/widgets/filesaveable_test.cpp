// The document mixin: remembered files and dialog positions, when the dialogs are asked, the
// untitled flag, and files written whole or not at all.
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_filesaveable.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Answers the file dialogs in place of the operator: the queued answers in order, then cancels.
class scripted_dialogs : public modal_dialogs {
public:
    file_dialog_answer choose_file(const file_dialog_request& request) override
    {
        // The request is noted before an answer is picked, so a cancelled question counts too. The
        // tests read requests.size() as the number of dialogs asked so far.
        requests.push_back(request);
        if (answers.empty()) {
            // With nothing queued, the default answer is unconfirmed, which the tests use as the
            // operator's cancel.
            return file_dialog_answer();
        }
        // Copied out first, because pop_front destroys the element that front() refers to.
        file_dialog_answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // A fixed size makes the check on pulled-back dialog positions independent of the real screen.
    wxSize display_size() override { return wxSize(1920, 1080); }

    void confirm(const std::string& path, wxPoint position = wxPoint(10, 10))
    {
        file_dialog_answer answer;
        answer.confirmed = true;
        answer.path = wxString::FromUTF8(path);
        answer.position = position;
        answers.push_back(answer);
    }

    std::vector<file_dialog_request> requests;
    std::deque<file_dialog_answer> answers;
};

// A set document whose content is one attribute.
class set_document : public qel_filesaveable {
public:
    // The first argument also names the settings: "set" leads to the group
    // "/filesaving/lastfile/set" and to the keys "setposx" and "setposy".
    set_document() : qel_filesaveable("set", "*.qls", "Please Select a Set File") {}

    using qel_filesaveable::save;
    // This overload would hide the base class's save() without arguments, which the tests call, if
    // the using declaration above did not bring it back.
    bool save(const std::string& file_name) override
    {
        // Noted before the write, so an attempt that fails is listed as well.
        saved.push_back(file_name);
        TiXmlDocument document;
        TiXmlElement root("test_set");
        root.SetAttribute("content", content.c_str());
        document.InsertEndChild(root);
        return save_document_atomically(document, file_name);
    }
    bool load(const std::string& file_name) override
    {
        loaded.push_back(file_name);
        TiXmlDocument document;
        // The order matters: each test guards the pointer used by the next. A null attribute must
        // not reach the assignment to content, so a file without it returns false and leaves the
        // old content in place.
        if (!document.LoadFile(file_name.c_str()) || !document.RootElement() ||
            !document.RootElement()->Attribute("content")) {
            return false;
        }
        content = document.RootElement()->Attribute("content");
        return true;
    }

    std::string content = "first";
    std::vector<std::string> saved;
    std::vector<std::string> loaded;
};

std::string file_text(const std::string& file)
{
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& file, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk for the next one.
    std::ofstream(file) << text;
}

class filesaveable_test : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    temp_folder folder{"filesaveable_test"};
    scripted_dialogs dialogs;
    // Declared after dialogs, whose address it holds: members are destroyed in reverse order, so
    // the seam lets go of the dialogs before they are gone.
    qel_seam_filling<modal_dialogs> replacement{modal_dialogs_seam, &dialogs};
    log_capture log;
};

}  // namespace

TEST_F(filesaveable_test, the_current_file_and_the_dialog_position_are_remembered_between_runs)
{
    // The folder has to exist beforehand, since an atomic write into a missing folder fails.
    std::filesystem::create_directory(path("shows"));
    {
        // The block ends this document's life, so the later one can know the file only from the
        // stored settings.
        set_document first;
        EXPECT_EQ(first.get_current_file(), "");
        EXPECT_TRUE(first.is_untitled());
        dialogs.confirm(path("shows/report.qls"), wxPoint(33, 44));
        EXPECT_TRUE(first.save());
        ASSERT_EQ(dialogs.requests.size(), 1u);
        const file_dialog_request& asked = dialogs.requests[0];
        EXPECT_FALSE(asked.open);
        // The message ends in a space that the text given to the constructor does not have.
        EXPECT_EQ(asked.message, "Please Select a Set File ");
        EXPECT_EQ(asked.wildcard, "*.qls");
        EXPECT_EQ(asked.position, wxPoint(10, 10));  // nothing remembered yet
    }
    {
        singleton_ref<qel_config> config;
        // Folder and name are stored apart, the folder with its trailing slash, so that joining
        // them gives the full path. The default "?" makes a missing entry fail the comparison.
        EXPECT_EQ(config->get_string("/filesaving/lastfile/set", "lastfilename", "?"), "report.qls");
        EXPECT_EQ(config->get_string("/filesaving/lastfile/set", "lastdirname", "?"), path("shows/"));
        EXPECT_EQ(config->get_int("filedialogproperties", "setposx", 0), 33);
        EXPECT_EQ(config->get_int("filedialogproperties", "setposy", 0), 44);
        // A position beyond the display is pulled back onto it.
        config->set_int("filedialogproperties", "setposx", 5000);
        config->set_int("filedialogproperties", "setposy", 5000);
    }

    set_document next;
    EXPECT_EQ(next.get_current_file(), path("shows/report.qls"));
    // A remembered path alone does not make the document titled, so a first save would still ask.
    EXPECT_TRUE(next.is_untitled());
    EXPECT_FALSE(next.open());  // cancelled: nothing changes
    ASSERT_EQ(dialogs.requests.size(), 2u);
    const file_dialog_request& asked = dialogs.requests[1];
    EXPECT_TRUE(asked.open);
    EXPECT_EQ(asked.default_folder, path("shows/"));
    EXPECT_EQ(asked.default_file, "report.qls");
    // The position is held 100 pixels short of the display's far edges: 1920 - 100 = 1820 and 1080
    // - 100 = 980.
    EXPECT_EQ(asked.position, wxPoint(1820, 980));
    EXPECT_TRUE(next.loaded.empty());
    EXPECT_EQ(next.get_current_file(), path("shows/report.qls"));
    singleton_ref<qel_config> config;
    // Pulling the position back changes the request but not the stored value, and the cancelled
    // dialog stores nothing either.
    EXPECT_EQ(config->get_int("filedialogproperties", "setposx", 0), 5000);
}

TEST_F(filesaveable_test, save_asks_for_a_file_until_the_document_has_one)
{
    const std::string remembered = path("remembered.qls");
    write_text(remembered, "<test_set content=\"old\" />");
    {
        singleton_ref<qel_config> config;
        // Written before the document is made, because the current file is expected to be there
        // straight after construction.
        config->set_string("/filesaving/lastfile/set", "lastdirname", folder.path() + "/");
        config->set_string("/filesaving/lastfile/set", "lastfilename", "remembered.qls");
    }
    set_document document;
    ASSERT_EQ(document.get_current_file(), remembered);

    // Untitled: save asks, even though the remembered file exists; a cancel saves nothing.
    EXPECT_FALSE(document.save());
    EXPECT_TRUE(document.saved.empty());
    // The text "old" shows that the cancelled save did not touch the remembered file.
    EXPECT_NE(file_text(remembered).find("old"), std::string::npos);

    // save_as leaves the document untitled, so the next save asks again.
    dialogs.confirm(path("copy.qls"));
    EXPECT_TRUE(document.save_as());
    EXPECT_TRUE(document.is_untitled());
    dialogs.confirm(path("kept.qls"));
    EXPECT_TRUE(document.save());
    EXPECT_FALSE(document.is_untitled());
    // The three requests are the cancelled save, save_as and the confirmed save.
    EXPECT_EQ(dialogs.requests.size(), 3u);

    // Titled with its file present: saved at once.
    document.content = "second";
    EXPECT_TRUE(document.save());
    EXPECT_EQ(dialogs.requests.size(), 3u);
    // save_as wrote copy.qls, the confirmed save wrote kept.qls, and the titled save wrote
    // kept.qls again. The cancelled one left no entry.
    EXPECT_EQ(document.saved, (std::vector<std::string>{path("copy.qls"), path("kept.qls"), path("kept.qls")}));
    EXPECT_NE(file_text(path("kept.qls")).find("second"), std::string::npos);

    // Its file gone: asked again.
    std::filesystem::remove(path("kept.qls"));
    // No answer is queued, so the fourth question is cancelled and save returns false.
    EXPECT_FALSE(document.save());
    EXPECT_EQ(dialogs.requests.size(), 4u);
}

TEST_F(filesaveable_test, save_to_file_appends_the_extension_only_where_the_name_lacks_it)
{
    set_document document;
    EXPECT_EQ(document.get_extension(), ".qls");
    // The last row shows that the extension need not be at the end: "report.qls.bak" already
    // contains ".qls" and stays as it is, while "report" gains it.
    const struct {
        std::string given, written;
    } cases[] = {
        {"report", "report.qls"},
        {"report.qls", "report.qls"},
        {"report.qls.bak", "report.qls.bak"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(document.save_to_file(path(c.given))) << c.given;
        EXPECT_EQ(document.saved.back(), path(c.written));
        EXPECT_TRUE(std::filesystem::exists(path(c.written))) << c.written;
    }
    // save_to_file writes to the given path without adopting it, so three successful writes leave
    // the document untitled and with no current file.
    EXPECT_TRUE(document.is_untitled());
    EXPECT_EQ(document.get_current_file(), "");
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(filesaveable_test, load_file_loads_existing_files_and_reports_missing_ones_without_a_dialog)
{
    set_document document;
    document.content = "saved";
    ASSERT_TRUE(document.save_to_file(path("a.qls")));
    // The content in memory now differs from the file, so the load below has something to restore.
    document.content = "changed";

    EXPECT_TRUE(document.load_file(path("a.qls")));
    EXPECT_EQ(document.content, "saved");
    EXPECT_EQ(document.get_current_file(), path("a.qls"));
    EXPECT_FALSE(document.is_untitled());
    log.clear();

    // Missing files (and folders, and no name at all) are reported; the current file stays.
    for (const std::string& missing : {path("missing.qls"), folder.path(), std::string()}) {
        EXPECT_FALSE(document.load_file(missing)) << missing;
        EXPECT_EQ(document.get_current_file(), path("a.qls"));
    }
    EXPECT_TRUE(dialogs.requests.empty());
    const auto records = log.records();
    // One record for each of the three names tried, counted from the clear above.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[0].text.find(path("missing.qls")), std::string::npos);

    // A file the document cannot read: false, reported, still untitled for a fresh document; a
    // document keeps its current file, so saving does not write over the broken one.
    write_text(path("broken.qls"), "<test_set");
    // A second document is needed because the first is titled by now and could not show that a
    // failed load leaves a document untitled.
    set_document fresh;
    log.clear();
    // The file exists, so this failure comes from parsing the unfinished element and not from the
    // check for missing files.
    EXPECT_FALSE(fresh.load_file(path("broken.qls")));
    EXPECT_TRUE(fresh.is_untitled());
    EXPECT_EQ(log.records().size(), 1u);
    EXPECT_FALSE(document.load_file(path("broken.qls")));
    EXPECT_EQ(document.get_current_file(), path("a.qls"));
    // The same broken file, this time chosen in the dialog: a confirmed answer is not enough for
    // open to succeed, the load must succeed too.
    dialogs.confirm(path("broken.qls"));
    EXPECT_FALSE(document.open());
    EXPECT_EQ(document.get_current_file(), path("a.qls"));
    // The document still has a.qls, which exists, so this save writes there without asking.
    ASSERT_TRUE(document.save());
    EXPECT_EQ(file_text(path("broken.qls")), "<test_set");

    // open asks; the chosen file is loaded.
    dialogs.confirm(path("a.qls"));
    EXPECT_TRUE(fresh.open());
    EXPECT_EQ(fresh.content, "saved");
    EXPECT_FALSE(fresh.is_untitled());
}

TEST_F(filesaveable_test, files_are_replaced_whole_or_left_as_they_were)
{
    const std::string file = path("doc.qls");
    write_text(file, "old content");

    // A writer that fails part way.
    EXPECT_FALSE(write_file_atomically(file, [](FILE* out) {
        // Part of the text has been handed over before the writer reports failure, so the old
        // content survives only if the output goes somewhere other than the target.
        std::fputs("half", out);
        return false;
    }));
    EXPECT_EQ(file_text(file), "old content");
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

    // A folder that does not exist.
    log.clear();
    // This writer would succeed, which leaves the missing folder as the cause of the failure.
    EXPECT_FALSE(write_file_atomically(path("no/such/folder/doc.qls"), [](FILE* out) { return true; }));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_NE(log.records()[0].text.find("no/such/folder"), std::string::npos);

    // A document whose save fails reports it and stays untitled.
    set_document document;
    // The dialog is confirmed here, so it is the failed write, not a cancel, that keeps the
    // document untitled.
    dialogs.confirm(path("no/such/folder/doc.qls"));
    EXPECT_FALSE(document.save());
    EXPECT_TRUE(document.is_untitled());

    // fputs returns a negative value on failure, so the comparison turns its result into the
    // success flag that the writer must return.
    EXPECT_TRUE(write_file_atomically(file, [](FILE* out) { return std::fputs("new content", out) >= 0; }));
    EXPECT_EQ(file_text(file), "new content");
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST(modal_dialogs, without_an_application_questions_are_cancelled_not_shown)
{
    log_capture log;
    file_dialog_request request;
    // No fixture fills the seam here, yet current() still gives an object that can be asked.
    EXPECT_FALSE(modal_dialogs::current().choose_file(request).confirmed);
    EXPECT_FALSE(modal_dialogs::current().enter_text(text_entry_request()).confirmed);
    EXPECT_EQ(log.records().size(), 2u);
}
