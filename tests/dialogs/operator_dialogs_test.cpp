// The dialogs the operator answers, each run modally and answered as the operator would: the
// message box's buttons, results and remembered place, the password file (hashed, clear-text files
// rewritten), the kiosk dialog with its menu file and password, the replace-patch question, the
// date and time entry, the sliders' reading of a linear formula and the About texts.
#include "dialogs/program_dialogs.h"
#include "dialogs/qel_dialog_about.h"
#include "dialogs/qel_dialog_kioskmode.h"
#include "dialogs/qel_dialog_replacepatch.h"
#include "dialogs/qel_getdateortimefromuser.h"
#include "dialogs/qel_messagebox.h"
#include "dialogs/qel_password_protector.h"
#include "dialogs/qel_routedialog.h"
#include "shell/frame_values.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {

// Reads the whole file in binary, so a "\r\n" or a missing final newline reaches the comparisons
// byte for byte. A file that does not exist gives an empty string, just as an empty file does;
// tests that must tell the two apart use stat() instead.
std::string file_text(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are on file before the dialog under test opens it.
void write_text(const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary) << text;
}

// Hands the event straight to the button's handlers instead of queueing it. The click has
// therefore been dealt with when this returns, including any nested modal dialog that the handler
// opened.
void click(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// Runs the action once the modal run that follows has started.
void when_shown(std::function<void()> action)
{
    // The action is only queued here, and the event loop of the next modal run picks it up. So
    // this has to be called before ShowModal() or before the call that opens the dialog. If no
    // dialog opens, the action stays queued until something processes the pending events.
    wxTheApp->CallAfter([action] { action(); });
}

// Finds a dialog that the code under test created itself, so that the test holds no pointer to it.
// Dialogs that are built but not running modally are passed over, and null means that none of this
// type is being shown.
template <class Dialog>
Dialog* shown_dialog()
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<Dialog*>(window); dialog && dialog->IsModal()) {
            return dialog;
        }
    }
    return nullptr;
}

// The folder and the GUI are shared by the whole suite, while the password and menu files are
// removed before each test. A test therefore starts unprotected and without a menu unless it
// writes these files itself.
class operator_dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The program's folder (password.txt, kioskmode.xml) is the working folder of the first
        // call, so the suite's folder comes first.
        folder = new temp_folder("operator_dialogs");
        make_program_path("x");
        gui = start_wx_gui("operator_dialogs_test");
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    void SetUp() override
    {
        if (!gui) {
            // The skip returns from SetUp() at once and keeps the test body from running, so no
            // test builds a window without a display.
            GTEST_SKIP() << "no display";
        }
        // A file that is not there makes remove() fail, which is fine here: all that counts is
        // that it is gone.
        std::remove(password_path().c_str());
        std::remove(kiosk_path().c_str());
    }

    // The paths are functions because the folder exists only once SetUpTestSuite() has run.
    static std::string password_path() { return folder->path() + "/password.txt"; }
    static std::string kiosk_path() { return folder->path() + "/kioskmode.xml"; }

    static bool gui;
    static temp_folder* folder;
};

bool operator_dialogs::gui = false;
temp_folder* operator_dialogs::folder = nullptr;

TEST_F(operator_dialogs, the_message_box_shows_the_buttons_of_its_style_and_returns_their_codes)
{
    // One message box per row: the style it is built with, the buttons that must then show, the
    // way it is answered and the code ShowModal() must return.
    struct row {
        long style;
        bool no_shown;
        bool cancel_shown;
        const char* first_label;
        int pressed;  // 0 first, 1 No, 2 Cancel, 3 close box
        int result;
    };
    // The style is a sum of wx flags: 4 is OK, 2 and 8 are Yes and No, 16 is Cancel. So 26 = 2 + 8
    // + 16 shows three buttons, and 5 = 4 + 1 shows Yes and No because only a style of exactly 4
    // gives the one-button form here. The results are wxID_CANCEL (5101), wxID_YES (5103) and
    // wxID_NO (5104).
    const row rows[] = {
        {4, false, false, "OK", 0, 5103},            // one-button form: 5103, not 5100
        {4, false, false, "OK", 3, 5101},            // the close box cancels whatever shows
        {5, true, false, "Yes", 0, 5103},            // OK plus centre is no one-button form
        {34816, true, false, "Yes", 1, 5104},        // no button bits: Yes and No
        {26, true, true, "Yes", 2, 5101},            // Yes, No, Cancel
        {26, true, true, "Yes", 3, 5101},
        {33803, true, false, "Yes", 0, 5103},
    };
    for (const row& r : rows) {
        qel_messagebox box(nullptr, "Line one\nline two", "Question", r.style);
        EXPECT_EQ(box.GetTitle(), "Vantorell: Question");
        EXPECT_TRUE(box.first_button()->IsShown());
        EXPECT_EQ(box.first_button()->GetLabelText(), r.first_label) << r.style;
        EXPECT_EQ(box.no_button()->IsShown(), r.no_shown) << r.style;
        EXPECT_EQ(box.cancel_button()->IsShown(), r.cancel_shown) << r.style;
        // Capturing by reference works because ShowModal() below runs the action within the same
        // pass of the loop, while the box and the row still exist.
        when_shown([&box, &r] {
            wxButton* buttons[] = {box.first_button(), box.no_button(), box.cancel_button()};
            if (r.pressed == 3) {
                box.Close();
            } else {
                click(buttons[r.pressed]);
            }
        });
        EXPECT_EQ(box.ShowModal(), r.result) << "style " << r.style << ", pressed " << r.pressed;
    }

    // 138 is 10 + 128, that is Yes and No with wx's flag that makes No the default. With a plain
    // 10 the first button is the default, so Return would answer Yes.
    qel_messagebox question(nullptr, "Clear it?", "", 138);
    EXPECT_EQ(question.GetDefaultItem(), question.no_button());
    qel_messagebox plain(nullptr, "Clear it?", "", 10);
    EXPECT_EQ(plain.GetDefaultItem(), plain.first_button());
}

TEST_F(operator_dialogs, the_message_box_opens_where_the_last_one_was_left)
{
    {
        // Clears the place that earlier message boxes left in the configuration; otherwise the
        // first box would open there and not at (50, 50).
        singleton_ref<qel_config> config;
        config->remove_path("/dialog_message/");
    }
    {
        qel_messagebox first(nullptr, "first", "", 4);
        EXPECT_EQ(first.GetPosition(), wxPoint(50, 50));
        {
            singleton_ref<qel_config> config;
            // The fallback of -1 shows that the entry is really there: the starting place is
            // already in the configuration while the box is open, before anybody moves it.
            EXPECT_EQ(config->get_int("/dialog_message/", "posx", -1), 50);
            EXPECT_EQ(config->get_int("/dialog_message/", "posy", -1), 50);
        }
        // The box is moved and then destroyed at the end of the block, so the new place has to
        // outlive it. The second box has another text and another style, which shows that the
        // place is shared by them all.
        first.Move(230, 140);
    }
    qel_messagebox second(nullptr, "second", "", 10);
    EXPECT_EQ(second.GetPosition(), wxPoint(230, 140));
}

TEST_F(operator_dialogs, a_password_is_stored_hashed_and_only_its_own_text_unlocks)
{
    EXPECT_TRUE(qel_password_protector::unlocks(password_path(), "anything")) << "no file, no protection";

    // An assertion and not an expectation, since everything below reads the file this call writes.
    ASSERT_TRUE(qel_password_protector::store_password(password_path(), "stage door"));
    const std::string stored = file_text(password_path());
    // rfind() with position 0 can match only at the start, so this checks the prefix without
    // searching the rest of the line.
    EXPECT_EQ(stored.rfind("$scrypt$", 0), 0u) << stored;
    EXPECT_EQ(stored.find("stage"), std::string::npos) << "no clear text in the file";
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 1);
    struct stat info {};
    ASSERT_EQ(stat(password_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by its owner only";
    EXPECT_TRUE(qel_password_protector::unlocks(password_path(), "stage door"));
    // Drops the final newline, so that the stored line itself can be tried as a password. Whoever
    // can read the file must not be able to unlock with what it says.
    const std::string stored_line = stored.substr(0, stored.size() - 1);
    // The near misses are an empty text, a beginning of the password, another case and a trailing
    // blank: the comparison neither trims nor folds case.
    for (const std::string& wrong : {std::string(), std::string("stage"), std::string("Stage door"),
                                     std::string("stage door "), stored_line}) {
        EXPECT_FALSE(qel_password_protector::unlocks(password_path(), wrong)) << wrong;
    }
    EXPECT_NE(qel_password_protector::hash_line("stage door"), stored_line)
        << "a new salt each time";
}

TEST_F(operator_dialogs, a_clear_text_password_file_unlocks_by_its_first_line_and_is_then_hashed)
{
    // A password file as someone might have written it by hand, the text typed into the guard, and
    // whether the two match.
    struct row {
        const char* file;
        const char* entry;
        bool unlocks;
    };
    // Only the first line counts, and it counts exactly: tabs and blanks belong to the password,
    // and the final newline may be missing. An empty file or an empty first line unlocks with none
    // of the texts tried, unlike a missing file, which means no protection.
    const row rows[] = {
        {"stage\nnot this line\n", "not this line", false},
        {"stage\nnot this line\n", "Stage", false},
        {"stage\nnot this line\n", "stage ", false},
        {"stage\r\n", "", false},
        {"", "", false},
        {"\nstage", "stage", false},
        {"\tst age", "\tst age", true},
        {"stage\nnot this line\n", "stage", true},
    };
    for (const row& r : rows) {
        // Written afresh for every row, because a successful unlock replaces the file's content.
        write_text(password_path(), r.file);
        EXPECT_EQ(qel_password_protector::unlocks(password_path(), r.entry), r.unlocks)
            << "file \"" << r.file << "\", entry \"" << r.entry << "\"";
        const std::string after = file_text(password_path());
        if (r.unlocks) {
            EXPECT_EQ(after.rfind("$scrypt$", 0), 0u) << after;
            // This second unlock goes through the hashed line that the first one left, so it shows
            // that the rewriting kept the same password.
            EXPECT_TRUE(qel_password_protector::unlocks(password_path(), r.entry));
            EXPECT_FALSE(qel_password_protector::unlocks(password_path(), "other"));
        } else {
            EXPECT_EQ(after, r.file) << "a file that did not unlock stays as it was";
        }
    }
}

// A stored line for the password under the given work factor, made as the program makes its own.
std::string stored_line(const std::string& password, int log_n, int r, int p)
{
    // A fixed salt of 16 bytes makes the line the same on each call, where the program's own lines
    // get a new salt each time.
    const std::string salt = "0123456789abcdef";
    unsigned char digest[32];
    // The file names the cost as a power of two: ln=16 stands for n = 65536.
    const uint64_t n = uint64_t(1) << log_n;
    // OpenSSL refuses to run scrypt above a memory limit, so the limit is passed along with the
    // factors. The work needs about 128 * n * r bytes, which is 64 MiB for ln=16 and r=8; twice
    // that plus 1 MiB allows 129 MiB and leaves room to spare.
    EXPECT_EQ(EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                             salt.size(), n, r, p, 2 * 128 * n * r + (1 << 20), digest, sizeof(digest)),
              1);
    // The line is the prefix, the three factors, the salt and the digest, parted by dollar signs.
    // Salt and digest are in lower-case hex, giving 32 and 64 digits.
    std::string hex = "$scrypt$ln=" + std::to_string(log_n) + ",r=" + std::to_string(r) + ",p=" + std::to_string(p) + "$";
    char pair[3];
    for (unsigned char c : salt) {
        // Two digits for every byte, with a leading zero where needed, keep the hex at a fixed
        // length. The salt's first character '0' becomes "30". The third place in the buffer holds
        // the terminating null.
        std::snprintf(pair, sizeof(pair), "%02x", c);
        hex += pair;
    }
    hex += "$";
    for (unsigned char c : digest) {
        std::snprintf(pair, sizeof(pair), "%02x", c);
        hex += pair;
    }
    return hex;
}

TEST_F(operator_dialogs, a_stored_work_factor_beyond_the_budget_unlocks_nothing_and_says_why)
{
    // Within the budget: the dearest factor a file may name still unlocks with its password.
    const std::string dearest = stored_line("stage", 16, 8, 2);
    write_text(password_path(), dearest + "\n");
    EXPECT_TRUE(qel_password_protector::unlocks(password_path(), "stage"));

    // One step beyond in any factor: refused before any work, with the budget in the log; the line
    // itself typed as a password in clear does not unlock it either, and the file stays.
    const std::string salt_and_digest = dearest.substr(std::string("$scrypt$ln=16,r=8,p=2").size());
    const struct {
        const char* factors;
        const char* logged;
    } cases[] = {
        {"ln=17,r=8,p=2", "names the work factor ln=17,r=8,p=2, beyond the budget of ln=16,r=8,p=2"},
        {"ln=16,r=9,p=1", "names the work factor ln=16,r=9,p=1, beyond the budget of ln=16,r=8,p=2"},
        {"ln=15,r=8,p=3", "names the work factor ln=15,r=8,p=3, beyond the budget of ln=16,r=8,p=2"},
        {"ln=20,r=16,p=4", "names the work factor ln=20,r=16,p=4, beyond the budget of ln=16,r=8,p=2"},
    };
    for (const auto& item : cases) {
        const std::string line = std::string("$scrypt$") + item.factors + salt_and_digest;
        write_text(password_path(), line + "\n");
        // A new capture for each case, so that the last status line found below belongs to this
        // case and not to the one before.
        log_capture log;
        for (const std::string& typed : {std::string("stage"), line}) {
            EXPECT_FALSE(qel_password_protector::unlocks(password_path(), typed)) << item.factors;
        }
        const std::vector<std::string> lines = log.texts(wxLOG_Status);
        ASSERT_FALSE(lines.empty()) << item.factors;
        EXPECT_NE(lines.back().find(item.logged), std::string::npos) << lines.back();
        EXPECT_EQ(file_text(password_path()), line + "\n");
    }
}

TEST_F(operator_dialogs, the_guard_checks_only_what_the_operator_answered_and_never_for_a_closing_program)
{
    // The stored password is the empty text: a check before the guard shows would let it through
    // unasked (and with a dear work factor froze the frames before the window came).
    write_text(password_path(), qel_password_protector::hash_line("") + "\n");
    bool asked = false;
    // Queued before ask_to_unlock(), whose modal run is what executes it. The guard is confirmed
    // with its field untouched, and the empty entry matches the stored empty password.
    when_shown([&asked] {
        qel_password_protector* guard = shown_dialog<qel_password_protector>();
        asked = guard != nullptr;
        if (guard) {
            guard->EndModal(wxID_OK);
        }
    });
    EXPECT_TRUE(qel_password_protector::ask_to_unlock(nullptr));
    // If the guard had not shown, the action would still be queued and hold a reference to a local
    // variable. Running it now settles `asked` before it is checked and leaves nothing behind for
    // a later test.
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(asked) << "the guard was not shown";

    // The right password typed, then the shutdown closes the guard: cancelled, nothing opens; and
    // no guard shows at all once the program is closing.
    write_text(password_path(), "stage\n");
    when_shown([] {
        qel_password_protector* guard = shown_dialog<qel_password_protector>();
        ASSERT_NE(guard, nullptr);
        guard->set_entry_text("stage");
        // Set before the guard ends, as in a shutdown that begins while the guard is open. The
        // right password is in the field, so a check made in spite of the cancel would wrongly
        // return true.
        termination_requested = true;
        guard->EndModal(wxID_CANCEL);
    });
    EXPECT_FALSE(qel_password_protector::ask_to_unlock(nullptr));
    asked = false;
    // The termination flag is still set from the step above, so the call below has to return false
    // without opening a guard.
    when_shown([&asked] { asked = shown_dialog<qel_password_protector>() != nullptr; });
    EXPECT_FALSE(qel_password_protector::ask_to_unlock(nullptr));
    // Without a password file the answer would normally be true; here the closing program takes
    // precedence.
    std::remove(password_path().c_str());
    EXPECT_FALSE(qel_password_protector::ask_to_unlock(nullptr)) << "no settings dialog opens while closing";
    // No modal run has taken the queued action, so it is run here. It finds no guard and leaves
    // `asked` false.
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(asked);
    // The flag outlives this test, and later tests that ask for the password would be refused if
    // it stayed set.
    termination_requested = false;
}

// Answers the "Enter password" question.
class password_answer : public program_dialogs {
public:
    // Stands in for the modal question: it keeps the caption for checking and returns the prepared
    // answer at once, without a window.
    text_entry_answer enter_text(const text_entry_request& request) override
    {
        caption = request.caption;
        return answer;
    }
    text_entry_answer answer;
    wxString caption;
};

TEST_F(operator_dialogs, setting_a_password_stores_removes_or_keeps_it)
{
    password_answer answers;
    // While this object lives, the question set_password() asks goes to `answers`. It is declared
    // after `answers` and so destroyed before it, which keeps the seam from pointing at a dead
    // object.
    qel_seam_filling<modal_dialogs> filling(modal_dialogs_seam, &answers);

    answers.answer = {true, "curtain"};
    EXPECT_TRUE(qel_password_protector::set_password());
    EXPECT_EQ(answers.caption, "Enter password");
    EXPECT_TRUE(qel_password_protector::unlocks(password_path(), "curtain"));
    // Keeping the file's text is enough to notice any rewrite: even the same password stored again
    // would give another line, because of its new salt.
    const std::string stored = file_text(password_path());

    answers.answer = {false, "other"};
    EXPECT_FALSE(qel_password_protector::set_password());
    EXPECT_EQ(file_text(password_path()), stored) << "a cancel changes nothing";

    answers.answer = {true, ""};
    // Removing the password returns false just as a cancel does, so a caller cannot tell the two
    // apart by the result.
    EXPECT_FALSE(qel_password_protector::set_password());
    struct stat info {};
    EXPECT_NE(stat(password_path().c_str(), &info), 0) << "an empty password removes the file";
    qel_password_protector guard(nullptr, "ignored");
    EXPECT_EQ(guard.GetTitle(), "Password needed");
    // With no password file the guard counts as unlocked from the start, before it has been shown.
    EXPECT_TRUE(guard.is_unlocked());
}

// Records the commands the kiosk menu runs.
class kiosk_recorder : public kiosk_commands {
public:
    // Keeps the text instead of running it, so a test can see which commands were sent and how
    // often.
    void run_io_commands(const std::string& text) override { commands.push_back(text); }
    std::vector<std::string> commands;
};

TEST_F(operator_dialogs, the_kiosk_dialog_lists_the_menu_file_and_runs_the_chosen_entry)
{
    // The menu takes every child element whatever its name, in file order, and passes over
    // comments and loose text. An attribute that is missing reads as empty, so "Bare" is listed
    // with no command.
    write_text(kiosk_path(), R"(<?xml version="1.0"?>
<Kiosk>
  <Show EntryTitle="Morning" EntryCommand="Keyboard a 1" EntryDescription="The morning show"/>
  <!-- a comment between entries -->
  <Other EntryTitle="Evening" EntryCommand="Keyboard b 1,Keyboard c 0.5" EntryDescription="Two cues"/>
  text is skipped
  <Third EntryTitle="Bare"/>
</Kiosk>
)");
    kiosk_recorder recorder;
    qel_seam_filling<kiosk_commands> filling(kiosk_commands_seam, &recorder);

    // The menu is read while the dialog is constructed, so the file has to be written first.
    qel_dialog_kioskmode dialog(nullptr, "ignored");
    EXPECT_EQ(dialog.GetTitle(), "Kiosk Mode");
    ASSERT_EQ(dialog.get_show_choice()->GetCount(), 3u);
    EXPECT_EQ(dialog.get_show_choice()->GetString(1), "Evening");
    EXPECT_EQ(dialog.get_show_choice()->GetSelection(), 0);
    EXPECT_EQ(dialog.get_description()->GetValue(), "The morning show");
    EXPECT_EQ(dialog.get_entries()[2].command, "");

    // No password file: "Select" runs the entry at once and closes; kiosk mode goes on.
    when_shown([&dialog] {
        // SetSelection() sends no event, so the handler that updates the description is called by
        // hand, as a real choice would do.
        dialog.get_show_choice()->SetSelection(1);
        wxCommandEvent chosen(wxEVT_CHOICE, qel_dialog_kioskmode::show_choice_id);
        dialog.on_show_chosen(chosen);
        EXPECT_EQ(dialog.get_description()->GetValue(), "Two cues");
        click(dialog.FindWindow(qel_dialog_kioskmode::select_id));
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    // wxID_OK only says that an entry was run; leaving kiosk mode is told by is_unlocked(), which
    // stays false here.
    EXPECT_FALSE(dialog.is_unlocked());
    // The comma-separated commands arrive as one text, not split by the dialog.
    EXPECT_EQ(recorder.commands, (std::vector<std::string>{"Keyboard b 1,Keyboard c 0.5"}));

    // With a password file the guard asks first: a wrong password leaves the dialog open and runs
    // nothing; the right one runs the entry.
    write_text(password_path(), "stage\n");
    // The dialog is run a second time and still has "Evening" chosen, so the same command is
    // expected again. Without the clearing, the first run's record would hide a missing second
    // one.
    recorder.commands.clear();
    bool stayed_open = false;
    when_shown([&dialog, &stayed_open] {
        // Queues the answer before the click that opens the guard. click() returns only once the
        // guard's nested modal run has ended, so the wrong and the right attempt follow each other
        // in order.
        auto answer_guard = [](const char* password) {
            when_shown([password] {
                qel_password_protector* guard = shown_dialog<qel_password_protector>();
                ASSERT_NE(guard, nullptr);
                guard->set_entry_text(password);
                guard->EndModal(wxID_OK);
            });
        };
        answer_guard("wrong");
        click(dialog.FindWindow(qel_dialog_kioskmode::select_id));
        stayed_open = dialog.IsModal();
        answer_guard("stage");
        click(dialog.FindWindow(qel_dialog_kioskmode::select_id));
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(stayed_open);
    EXPECT_EQ(recorder.commands, (std::vector<std::string>{"Keyboard b 1,Keyboard c 0.5"}));
}

TEST_F(operator_dialogs, a_kiosk_menu_beyond_its_budget_lists_its_first_entries_or_is_not_read)
{
    // Ten thousand entries once kept the dialog from opening for a minute and a half.
    std::string text = "<Kiosk>";
    for (int i = 1; i <= 10000; ++i) {
        text += "<Show EntryTitle=\"Show " + std::to_string(i) + "\" EntryCommand=\"Keyboard a 1\"/>";
    }
    write_text(kiosk_path(), text + "</Kiosk>");
    {
        // Set up before the dialog, because the menu is read and the message logged in the
        // constructor.
        log_capture log;
        qel_dialog_kioskmode dialog(nullptr, "");
        ASSERT_EQ(dialog.get_show_choice()->GetCount(), kiosk_menu_max_entries);
        // Index 499 is the last one listed, so the entries kept are the first 500 in file order.
        EXPECT_EQ(dialog.get_show_choice()->GetString(499), "Show 500");
        const std::vector<std::string> lines = log.texts(wxLOG_Status);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("holds 10000 entries; the first 500, the budget of a kiosk menu, are listed"),
                  std::string::npos)
            << lines[0];
    }
    // A file larger than the budget is not read at all.
    write_text(kiosk_path(), "<Kiosk><Show EntryTitle=\"One\" EntryDescription=\"" +
                                 std::string(kiosk_menu_max_bytes, 'x') + "\"/></Kiosk>");
    log_capture log;
    qel_dialog_kioskmode dialog(nullptr, "");
    EXPECT_EQ(dialog.get_show_choice()->GetCount(), 0u);
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("beyond the budget of 4194304 bytes of a kiosk menu; it is not read"), std::string::npos)
        << lines[0];
}

TEST_F(operator_dialogs, end_kiosk_mode_leaves_only_with_the_password)
{
    struct row {
        const char* password_file;  // null: none
        const char* typed;
        bool close_box;
        bool unlocked;
    };
    // Ending kiosk mode needs no password when there is no file, but the close box does not unlock
    // even then: the last row differs from the first only in how the dialog is closed.
    const row rows[] = {
        {nullptr, "", false, true},
        {"stage\n", "stage", false, true},
        {"stage\n", "wrong", false, false},
        {"stage\n", "", false, false},
        {nullptr, "", true, false},
    };
    for (const row& r : rows) {
        // Takes away the file that the previous row may have written, so that a null entry really
        // means no password.
        std::remove(password_path().c_str());
        if (r.password_file) {
            write_text(password_path(), r.password_file);
        }
        qel_dialog_kioskmode dialog(nullptr, "");
        EXPECT_EQ(dialog.get_show_choice()->GetCount(), 0u) << "no menu file, an empty list";
        when_shown([&dialog, &r] {
            dialog.get_password_field()->ChangeValue(r.typed);
            if (r.close_box) {
                dialog.Close();
            } else {
                click(dialog.FindWindow(qel_dialog_kioskmode::end_kiosk_mode_id));
            }
        });
        // A wrong password ends the dialog with wxID_OK as well, so the result alone does not say
        // whether kiosk mode may be left; only is_unlocked() does.
        EXPECT_EQ(dialog.ShowModal(), r.close_box ? wxID_CANCEL : wxID_OK);
        EXPECT_EQ(dialog.is_unlocked(), r.unlocked) << "typed \"" << r.typed << "\"";
    }
}

TEST_F(operator_dialogs, the_replace_patch_question_returns_its_choice_and_number)
{
    qel_dialog_replacepatch states(nullptr, "ignored");
    EXPECT_EQ(states.GetTitle(), "Replace Or Create New Patch?");
    EXPECT_EQ(states.mode->GetSelection(), 0);
    EXPECT_FALSE(states.number->IsEnabled());
    // Goes to "replace" and back and there again, since the number field must be disabled again as
    // well as enabled.
    for (const int mode : {1, 0, 1}) {
        states.mode->SetSelection(mode);
        wxCommandEvent changed(wxEVT_CHOICE, states.mode->GetId());
        states.on_mode_changed(changed);
        EXPECT_EQ(states.number->IsEnabled(), mode == 1);
    }

    struct row {
        int mode;
        int number;
        bool ok;
        bool replace;
        int answered;
    };
    // With a maximum of 2 the spinner turns 5 into 2, so the third row answers 2. The last row is
    // cancelled with "replace" chosen, and the answer must still say that nothing is to be
    // replaced.
    const row rows[] = {{0, 1, true, false, 1}, {1, 2, true, true, 2}, {1, 5, true, true, 2}, {1, 0, false, false, 0}};
    program_dialogs dialogs;
    for (const row& r : rows) {
        patch_replacement_request request;
        request.maximum = 2;
        request.value = 1;
        when_shown([&r] {
            // replace_patch() creates the dialog itself, so the action has to look it up among the
            // open windows.
            auto* dialog = shown_dialog<qel_dialog_replacepatch>();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->number->GetValue(), 1);
            EXPECT_EQ(dialog->number->GetMax(), 2);
            dialog->mode->SetSelection(r.mode);
            dialog->number->SetValue(r.number);
            dialog->EndModal(r.ok ? wxID_OK : wxID_CANCEL);
        });
        const patch_replacement_answer answer = dialogs.replace_patch(request);
        EXPECT_EQ(answer.confirmed, r.ok);
        EXPECT_EQ(answer.replace, r.replace);
        if (r.ok) {
            EXPECT_EQ(answer.number, r.answered) << "the spinner keeps the number within the patches";
        }
    }
}

TEST_F(operator_dialogs, the_date_and_time_entry_offers_only_the_field_asked_for)
{
    program_dialogs dialogs;
    date_time_request time;
    time.title = "Enter time as hh:mm:ss";
    time.asks_date = false;
    time.time_text = "07:05:03";
    when_shown([] {
        auto* dialog = shown_dialog<qel_getdateortimefromuser>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetTitle(), "Enter time as hh:mm:ss");
        EXPECT_FALSE(dialog->date->IsEnabled());
        EXPECT_EQ(dialog->time->GetValue(), "07:05:03");
        // An impossible time comes back just as typed: the dialog passes the text on, and the
        // caller has to check it.
        dialog->time->ChangeValue("1:90:00");
        click(dialog->FindWindow(wxID_OK));
    });
    date_time_answer answer = dialogs.enter_date_or_time(time);
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(answer.time_text, "1:90:00");

    date_time_request date;
    date.title = "Enter date";
    date.date = wxDateTime(24, wxDateTime::Dec, 2026);
    when_shown([] {
        auto* dialog = shown_dialog<qel_getdateortimefromuser>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->time->IsEnabled());
        EXPECT_EQ(dialog->date->GetValue().FormatISODate(), "2026-12-24");
        dialog->date->SetValue(wxDateTime(31, wxDateTime::Dec, 2026));
        click(dialog->FindWindow(wxID_OK));
    });
    answer = dialogs.enter_date_or_time(date);
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(answer.date.FormatISODate(), "2026-12-31");

    when_shown([] { click(shown_dialog<qel_getdateortimefromuser>()->FindWindow(wxID_CANCEL)); });
    EXPECT_FALSE(dialogs.enter_date_or_time(date).confirmed);
}

TEST_F(operator_dialogs, the_expression_editor_reads_linear_formulas_into_its_sliders)
{
    struct row {
        const char* formula;
        bool linear;
        int base;
        int range;
    };
    const row rows[] = {
        {"0.25 + 0.75*x // fade", true, 250, 750},
        {"1.0 * x", false, 500, 500},
        {"-0.5 + 1.5*x", true, 0, 1000},
        {"0.8 - 0.5*x", true, 800, 500},
        {"sin(x) + 0.2 - 0.3 *x", true, 200, 300},
        {"0.2 * 0.3*x", false, 500, 500},
    };
    for (const row& r : rows) {
        // Both start in the middle, at 500, as sliders would. linear_parts() writes its result
        // into them, and they are compared only for formulas it recognises.
        int base = 500;
        int range = 500;
        // The sliders count in thousandths from 0 to 1000: 0.25 + 0.75*x gives 250 and 750, while
        // -0.5 + 1.5*x is held to 0 and 1000. For 0.8 - 0.5*x the range is 500, without the sign.
        // Text before or after the linear part does not matter, but a product alone is no linear
        // formula.
        EXPECT_EQ(qel_routedialog::linear_parts(r.formula, base, range), r.linear) << r.formula;
        if (r.linear) {
            EXPECT_EQ(base, r.base) << r.formula;
            EXPECT_EQ(range, r.range) << r.formula;
        }
    }
}

TEST_F(operator_dialogs, the_about_dialog_names_version_and_build)
{
    qel_dialog_about dialog(nullptr, "ignored");
    EXPECT_EQ(dialog.GetTitle(), "About Vantorell");
    EXPECT_NE(qel_dialog_about::about_text().find("Vantorell Orvella 4.2.18 BUILD 1918"), wxString::npos);
    // A find result of 0 means that the hints begin with this text, line breaks included.
    EXPECT_EQ(qel_dialog_about::hints_text().find("Welcome to the settings area of Vantorell\n\n\n- Please check"), 0u);
    when_shown([&dialog] { dialog.Close(); });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
}

}  // namespace
