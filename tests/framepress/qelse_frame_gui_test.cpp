// The encoder's window under Xvfb, driven through its controls' events: dropped and opened movies
// become jobs, "Run" encodes them, "Pause" cancels a running job and removes its unfinished
// chunk, the cache path is stored and errors are shown on request.

#include "framepress/qelse_droptarget.h"
#include "framepress/qelse_frame.h"
#include "platform/file_registry.h"
#include "shell/config_file.h"
#include "tests/framepress/forwarding_decoder.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lets the toolkit work until the condition holds; false after the deadline.
bool pump_until(const std::function<bool()>& condition, int seconds = 120)
{
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the deadline, so one that already holds returns true without
    // handling a single event.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // No main loop runs during a test, so events are handled only here. Idle processing is
        // asked for separately because deferred work, such as deleting a destroyed frame, waits
        // for it.
        wxYield();
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    }
    return true;
}

std::string utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Chunk files of a cache folder and anything else left in it (temporary files).
struct folder_contents {
    std::vector<std::string> chunks;
    std::vector<std::string> others;
};

// With the error code overload a folder that does not exist gives an empty range instead of an
// exception, so both lists come back empty for it.
folder_contents contents(const std::string& folder)
{
    folder_contents found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 is a prefix test: "__0.qlc" is a chunk, while "a__0.qlc" or
        // "__0.tmp" lands in others.
        if (name.rfind("__", 0) == 0 && entry.path().extension() == ".qlc") {
            found.chunks.push_back(name);
        } else if (name != "qelvideoinfo.qelvideoinfo") {
            // The info file is in neither list, so tests that care about it check for it by name.
            found.others.push_back(name);
        }
    }
    return found;
}

class FramepressWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The tests pick movies by position, so the order matters: 0 is the H.264 file, 3 the VP9
        // one.
        movies = test_movies({"h264_25.mp4", "mpeg4_2997.avi", "mjpeg_25.avi", "vp9_60.webm"});
        ASSERT_TRUE(start_wx_gui("framepress_gui_test"));
    }
    static void TearDownTestSuite() { stop_wx_gui(); }

    void SetUp() override
    {
        // The window's own settings go to a registry of the test's own, orvella's configuration
        // to ./config.
        setenv("XDG_CONFIG_HOME", (folder.path() + "/xdg").c_str(), 1);
        // The trailing slash is needed because cache_of appends the folder name directly.
        root = folder.path() + "/cache/";
        fs::create_directories("config");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the window is opened below.
        std::ofstream("config/config.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                                              "<VantorellConfiguration20><Configuration0><filecache usecache=\"2\" "
                                              "abspath=\"" << root << "\" /><windows show=\"1\" />"
                                              "</Configuration0></VantorellConfiguration20>\n";
        open_window();
    }

    void TearDown() override { close_window(); }

    // Also called by tests after close_window, to get a window with other settings or one that has
    // to load what the last one stored. The recorded messages and progress carry over.
    void open_window(qelse_compress_settings settings = {})
    {
        frame = new qelse_frame(std::move(settings));
        // The panel takes ownership of the drop target.
        frame->job_panel()->SetDropTarget(new qelse_droptarget(frame));
        // Messages are recorded instead of shown, since a modal box would wait for a user who is
        // not there.
        frame->show_message = [this](const wxString& text) { messages.push_back(utf8(text)); };
        frame->Bind(qelse_evt_progress_text, [this](wxThreadEvent& event) {
            progress.push_back(utf8(event.GetString()));
            if (on_progress) {
                on_progress(progress.back());
            }
            // Without Skip the event would end here and not reach the window's own handling of
            // progress.
            event.Skip();
        });
        frame->Show();
        settle_wx_gui(50);
    }

    // Safe to call twice: the pointer is cleared, so TearDown does nothing after a test that
    // closed the window itself.
    void close_window()
    {
        if (frame) {
            frame->Destroy();
            frame = nullptr;
            // Destroy on a top-level window only schedules the deletion, so events are pumped
            // until the toolkit's window list is empty.
            pump_until([] { return wxTopLevelWindows.IsEmpty(); }, 30);
        }
    }

    // ProcessEvent runs the handlers before it returns, so a test can check their effect on the
    // next line. A missing button fails the test but only leaves this function.
    void click(int id)
    {
        wxWindow* button = frame->FindWindow(id);
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }

    void menu(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    void choose(wxChoice* choice, int selection)
    {
        // SetSelection changes the control without sending an event, so the event a user's choice
        // would cause is sent by hand.
        choice->SetSelection(selection);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(selection);
        choice->GetEventHandler()->ProcessEvent(event);
    }

    std::string status(int field) { return utf8(frame->GetStatusBar()->GetStatusText(field)); }

    int state_of(size_t row) { return frame->rows().at(row).state->GetSelection(); }

    // The last dot is dropped and the extension kept: "h264_25.mp4" gives root + "h264_25mp4/".
    // The name must contain a dot.
    std::string cache_of(const std::string& movie) const
    {
        const std::string name = fs::path(movie).filename().string();
        const size_t dot = name.rfind('.');
        return root + name.substr(0, dot) + name.substr(dot + 1) + "/";
    }

    static std::vector<std::string> movies;
    temp_folder folder{"framepress_window"};
    std::string root;
    // The toolkit deletes the window after Destroy, so this is a plain pointer. It is null while
    // no window is open.
    qelse_frame* frame = nullptr;
    std::vector<std::string> messages;
    std::vector<std::string> progress;
    std::function<void(const std::string&)> on_progress;
};

std::vector<std::string> FramepressWindow::movies;

}  // namespace

TEST_F(FramepressWindow, DroppedMoviesAreEncodedOnRun)
{
    EXPECT_EQ(utf8(frame->GetTitle()), "Vantorell Standalone Video Encoder");
    EXPECT_EQ(status(0), "Vantorell Standalone Video Encoder");
    EXPECT_EQ(status(1), "Idle");
    EXPECT_EQ(status(2), "CPU Cores: " + std::to_string(qelse_processor_count()));

    wxArrayString dropped;
    for (int i = 0; i < 3; ++i) {
        dropped.Add(wxString::FromUTF8(movies[i].c_str()));
    }
    ASSERT_TRUE(frame->job_panel()->GetDropTarget());
    // The drop handler is called directly, as no real drag takes place.
    EXPECT_TRUE(static_cast<qelse_droptarget*>(frame->job_panel()->GetDropTarget())->OnDropFiles(0, 0, dropped));
    ASSERT_EQ(frame->rows().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const qelse_frame::job_row& row = frame->rows()[i];
        EXPECT_EQ(utf8(row.file->GetValue()), movies[i]);
        EXPECT_FALSE(row.overwrite->GetValue());
        EXPECT_EQ(utf8(row.quality->GetStringSelection()), "Fast");
        EXPECT_EQ(utf8(row.state->GetStringSelection()), "Waiting");
        // Small movies: well under a second at the fast mode's speed.
        EXPECT_EQ(utf8(row.estimated->GetLabel()), "0:00:00:00");
        EXPECT_EQ(utf8(row.remaining->GetLabel()), "0:00:00:00");
    }
    // The header texts come first on the panel.
    wxWindowList& children = frame->job_panel()->GetChildren();
    // Six header texts plus six controls for each of the three rows, 24 in all.
    ASSERT_EQ(children.size(), 6u + 3 * 6);
    const char* headers[] = {"Filename", "Overwrite", "Quality", "Estimated", "Remaining", "Status"};
    size_t i = 0;
    for (auto it = children.begin(); i < 6; ++it, ++i) {
        EXPECT_EQ(utf8((*it)->GetLabel()), headers[i]);
    }

    // Nothing happens before "Run" (the worker looks every 200 ms).
    settle_wx_gui(300);
    EXPECT_EQ(state_of(0), qelse_state_waiting);

    // Kept to compare with the file after the run.
    const std::string config_before = read_file_text("config/config.xml");
    click(qelse_id_run);
    EXPECT_EQ(status(1), "Running");
    // The status returns to "Paused" by itself once no job is left to run, which marks the end of
    // the encoding.
    ASSERT_TRUE(pump_until([&] { return status(1) == "Paused"; })) << status(1);
    for (size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(utf8(frame->rows()[row].state->GetStringSelection()), "Ready") << row;
        EXPECT_EQ(utf8(frame->rows()[row].remaining->GetLabel()), "0:00:00:00");
    }
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Compress, Frame 10"), progress.end());
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Compress, Frame 60"), progress.end());
    EXPECT_EQ(contents(cache_of(movies[0])).chunks, std::vector<std::string>{"__0.qlc"});
    EXPECT_EQ(contents(cache_of(movies[1])).chunks.size(), 2u);
    EXPECT_TRUE(fs::exists(cache_of(movies[2]) + "qelvideoinfo.qelvideoinfo"));
    EXPECT_TRUE(messages.empty());
    // Encoding only reads orvella's configuration.
    EXPECT_EQ(read_file_text("config/config.xml"), config_before);
}

// "Pause" while a job compresses: the job ends in Error after the frames in hand, and the chunk
// it was filling is gone. Two compressors work side by side; the movie is read through a gate
// that holds its fifth frame (after progress was reported for the second) until the window is
// paused, so the job cannot finish first.
TEST_F(FramepressWindow, PauseCancelsTheRunningJob)
{
    // The decoder factory is handed over when a window is constructed, so the one from SetUp has
    // to go first.
    close_window();
    qelse_compress_settings settings;
    settings.processors = 2;
    settings.decoders = [this](const std::string& path) -> std::unique_ptr<qelse_decoder> {
        class gated : public forwarding_decoder {
        public:
            gated(std::unique_ptr<qelse_decoder> movie, qelse_joblist* jobs) : forwarding_decoder(std::move(movie)), list(jobs) {}
            int next_frame() override
            {
                // The count belongs to one decoder, so a decoder opened separately starts again
                // from zero.
                if (++frames == 5) {
                    // The limit frees the decoding thread if the pause never comes. It is longer
                    // than the 50 seconds the test waits, so the test has failed by then.
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (list->running && std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                }
                return inner->next_frame();
            }

        private:
            qelse_joblist* list;
            int frames = 0;
        };
        // The frame is looked up when a decoder is made, not when the lambda is created, so it is
        // the window opened below.
        return std::make_unique<gated>(make_movie_decoder(path), &frame->job_list());
    };
    open_window(std::move(settings));

    frame->add_jobs({movies[3]});
    choose(frame->rows()[0].quality, qelse_quality_ultra);
    // Shows that the choice reached the job itself and not just the control.
    EXPECT_EQ(frame->job_list().copy()[0].quality, qelse_quality_ultra);
    bool paused = false;
    // Set before "Run" so that the first report cannot be missed.
    on_progress = [&](const std::string& text) {
        if (text.rfind("Compress, Frame ", 0) == 0 && !paused) {
            // Set before the click, so a report that arrives during it cannot press the button
            // again.
            paused = true;
            click(qelse_id_pause);
            EXPECT_EQ(status(1), "Paused");
        }
    };
    click(qelse_id_run);
    ASSERT_TRUE(pump_until([&] { return state_of(0) == qelse_state_error; }, 50));
    EXPECT_EQ(messages, std::vector<std::string>{"User canceled second encoding loop"});
    EXPECT_TRUE(paused);
    EXPECT_FALSE(frame->job_list().running);
    // Empty lists fit both an emptied folder and one that is gone. The info file is left out of
    // them, hence its own check.
    const folder_contents left = contents(cache_of(movies[3]));
    EXPECT_TRUE(left.chunks.empty());
    EXPECT_TRUE(left.others.empty());
    EXPECT_FALSE(fs::exists(cache_of(movies[3]) + "qelvideoinfo.qelvideoinfo"));
}

TEST_F(FramepressWindow, MenuCommandsAndStoredSettings)
{
    // "Open Video" adds the chosen movies in the dialog's order.
    frame->choose_movies = [] { return std::vector<std::string>{movies[1], movies[0]}; };
    menu(qelse_id_open_video);
    ASSERT_EQ(frame->rows().size(), 2u);
    // The reverse of the suite's order, so sorting or reordering by the window would show.
    EXPECT_EQ(utf8(frame->rows()[1].file->GetValue()), movies[0]);

    // "Set Cache Path" offers the stored root and changes that one setting.
    std::string offered;
    frame->choose_cache_folder = [&](const std::string& current) {
        offered = current;
        return folder.path() + "/other";
    };
    menu(qelse_id_set_cache_path);
    EXPECT_EQ(offered, root);
    // The dialog's answer has no trailing slash; the window adds it.
    EXPECT_EQ(frame->cache_path(), folder.path() + "/other/");
    std::string value;
    EXPECT_TRUE(read_config_file_setting("./config/config.xml", "/filecache/", "abspath", &value));
    EXPECT_EQ(value, folder.path() + "/other/");
    // A neighbouring setting is still readable, so the file was not replaced by one holding the
    // path alone.
    EXPECT_TRUE(read_config_file_setting("./config/config.xml", "/windows/", "show", &value));

    // With "Show Errors" unticked a failed job shows no box; the state tells.
    EXPECT_TRUE(frame->show_errors());
    frame->GetMenuBar()->Check(qelse_id_show_errors, false);
    std::ofstream("not_a_movie.mov") << "text";
    frame->add_jobs({folder.path() + "/not_a_movie.mov"});
    // Both real movies are disabled, which leaves the text file in row 2 as the only job to run.
    for (size_t row = 0; row < 2; ++row) {
        choose(frame->rows()[row].state, qelse_state_disabled);
    }
    EXPECT_EQ(frame->job_list().copy()[0].state, qelse_state_disabled);
    click(qelse_id_run);
    ASSERT_TRUE(pump_until([&] { return state_of(2) == qelse_state_error; }));
    EXPECT_EQ(state_of(0), qelse_state_disabled);
    EXPECT_TRUE(messages.empty());
    // The error is still recorded although no box appears. Only the prefix is compared, as the
    // rest is the library's wording.
    EXPECT_EQ(frame->job_list().last_error.rfind("FFMPeg open error: ", 0), 0u) << frame->job_list().last_error;

    // The window's settings outlive it.
    close_window();
    const platform::file_registry registry = platform::file_registry::for_current_user();
    EXPECT_EQ(registry.get("Software/framepress", "", "cachepath"), folder.path() + "/other/");
    EXPECT_EQ(registry.get("Software/framepress", "", "showerr"), "0");
    // Opened with default settings, so the unticked box can only come from what was stored.
    open_window();
    EXPECT_FALSE(frame->show_errors());
    EXPECT_EQ(frame->cache_path(), folder.path() + "/other/");
}
