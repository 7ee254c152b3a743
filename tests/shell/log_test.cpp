#include "shell/log.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "shell/qel_logwindow.h"
#include "shell/qel_timer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"
#include "tests/support/file_environment.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The toolkit with its GUI, once for the whole program (the log window is a frame), in a working
// folder of its own: error reports keep their counters in the configuration store.
class gui_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder = std::make_unique<temp_folder>("log_test");
        qel_config::get_instance();
        ASSERT_TRUE(start_wx_gui("log_test")) << "the toolkit needs a display: run under xvfb-run";
        parent = new wxFrame(nullptr, wxID_ANY, "log test");
    }

    void TearDown() override
    {
        delete parent;
        stop_wx_gui();
        qel_config::release_instance();
        folder.reset();
    }

    static wxFrame* parent;

private:
    std::unique_ptr<temp_folder> folder;
};

wxFrame* gui_environment::parent = nullptr;
::testing::Environment* const gui = ::testing::AddGlobalTestEnvironment(new file_environment(__FILE__, new gui_environment));

void set_int(const char* path, const char* key, int value)
{
    singleton_ref<qel_config> config;
    config->set_int(path, key, value);
}

int get_int(const char* path, const char* key)
{
    singleton_ref<qel_config> config;
    return config->get_int(path, key, -1);
}

std::string get_string(const char* path, const char* key)
{
    singleton_ref<qel_config> config;
    return std::string(config->get_string(path, key, "missing").utf8_str());
}

// Every test starts as a fresh run does: counters reset, reports shown, a capturing log target
// behind everything the program logs.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_int("/stability/", "loglevel", 1);
        set_int("/windows/misc/", "kiosk_mode", 0);
        set_int("/stability/", "lasterrcount", 0);
        set_int("/stability/", "allerrcount", 0);
        singleton_ref<qel_config> config;
        config->set_string("/stability/", "lasterror", "noerror");
        capture = std::make_unique<log_capture>();
    }

    void TearDown() override
    {
        window.reset();
        capture.reset();
    }

    // The log window in front of the capture, which then gets every message it passes on.
    void open_window() { window = std::make_unique<qel_logwindow>(gui_environment::parent, "QEL Log Window"); }

    std::vector<std::string> errors() const { return capture->texts(wxLOG_Error); }
    std::vector<std::string> status_lines() const { return capture->texts(wxLOG_Status); }

    std::unique_ptr<log_capture> capture;
    std::unique_ptr<qel_logwindow> window;
};

TEST_F(LogTest, RepeatedErrorShowsFiveTimes)
{
    for (int i = 0; i < 6; ++i) {
        report_error("disk full");
    }
    EXPECT_EQ(errors(), (std::vector<std::string>{"disk full", "disk full", "disk full", "disk full",
                                                  "disk full (last message repeated more than 4 times)"}));
    EXPECT_EQ(get_int("/stability/", "lasterrcount"), 5);
    EXPECT_EQ(get_int("/stability/", "allerrcount"), 6);

    // A new text shows again and starts its own count.
    report_error("disk full");
    report_error("no signal");
    EXPECT_EQ(errors().size(), 6u);
    EXPECT_EQ(errors().back(), "no signal");
    EXPECT_EQ(get_int("/stability/", "lasterrcount"), 0);
    // The reports past the fifth show no box but are still in the log.
    EXPECT_EQ(status_lines(), (std::vector<std::string>{"Error: disk full", "Error: disk full"}));
}

TEST_F(LogTest, AFailingFrameStepIsReportedAndTheNextStillRuns)
{
    static int later_steps = 0;
    later_steps = 0;
    EXPECT_FALSE(run_reporting_errors("render_frame - OSC update", [] { throw std::runtime_error("bad packet"); }));
    EXPECT_FALSE(run_reporting_errors("render_frame - IO devices", [] { throw "no device"; }));
    EXPECT_TRUE(run_reporting_errors("render_frame - log window", [] { ++later_steps; }));
    EXPECT_EQ(later_steps, 1);
    EXPECT_EQ(errors(), (std::vector<std::string>{"render_frame - OSC update failed: bad packet",
                                                  "render_frame - IO devices failed: no device"}));
}

TEST_F(LogTest, TenReportsARunThenTheStopNote)
{
    for (int i = 0; i < 13; ++i) {
        report_error(i % 2 == 0 ? "a" : "b");
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back(i % 2 == 0 ? "a" : "b");
    }
    expected.push_back("a  / reported 10 errors, stop reporting now");
    EXPECT_EQ(errors(), expected);
    // Every report after the stop note is still logged, without a box.
    EXPECT_EQ(status_lines(), (std::vector<std::string>{"Error: b", "Error: a"}));
    EXPECT_EQ(get_int("/stability/", "allerrcount"), 13);
    EXPECT_EQ(get_string("/stability/", "lasterror"), "a");
}

TEST_F(LogTest, SilencedReportsShowAndStoreNothing)
{
    struct row {
        int loglevel;
        int kiosk_mode;
    };
    for (const row& r : {row{0, 0}, row{0, 1}, row{1, 1}}) {
        set_int("/stability/", "loglevel", r.loglevel);
        set_int("/windows/misc/", "kiosk_mode", r.kiosk_mode);
        report_error("projector lost");
        EXPECT_TRUE(capture->records().empty()) << "loglevel " << r.loglevel << ", kiosk " << r.kiosk_mode;
        EXPECT_EQ(get_string("/stability/", "lasterror"), "noerror");
        EXPECT_EQ(get_int("/stability/", "allerrcount"), 0);
    }
}

TEST_F(LogTest, OnlyTheGuiThreadSuspendsTheFrameLoopWhileReporting)
{
    std::vector<bool> suspended_while_shown;
    capture->on_record = [&](wxLogLevel level, const wxString&) {
        if (level == wxLOG_Error) {
            suspended_while_shown.push_back(frameloop_is_suspended());
        }
    };
    report_error("shown on the GUI thread");
    EXPECT_EQ(suspended_while_shown, std::vector<bool>{true});
    EXPECT_FALSE(frameloop_is_suspended());

    // A worker's report must neither release a suspension held by the GUI thread (a modal dialog)
    // nor leave one behind.
    {
        qel_frameloop_suspender modal_dialog;
        std::thread([] { report_error("reported by a worker"); }).join();
        EXPECT_TRUE(frameloop_is_suspended());
    }
    EXPECT_FALSE(frameloop_is_suspended());
    std::thread([] { report_error("reported by another worker"); }).join();
    EXPECT_FALSE(frameloop_is_suspended());

    // The workers' reports are shown once the GUI thread gets to them.
    wxLog::FlushActive();
    EXPECT_EQ(errors(), (std::vector<std::string>{"shown on the GUI thread", "reported by a worker",
                                                  "reported by another worker"}));
    EXPECT_EQ(get_int("/stability/", "allerrcount"), 3);
}

TEST_F(LogTest, RemoteLogTextsObeyTheConfiguredLevel)
{
    open_window();
    struct row {
        const char* text;
        int loglevel;
        std::vector<std::string> shown;
        bool window_opens;
    };
    const std::vector<row> rows = {
        {"loglevel1 projector warm", 2, {" projector warm"}, false},
        {"loglevel1 projector warm", 1, {}, false},
        {"loglevel2 detail", 3, {" detail"}, false},
        {"loglevel2 detail", 2, {}, false},
        {"loglevel0 attention", 1, {" attention"}, true},
        {"loglevel0 attention", 0, {}, false},
        {"loglevel7 x", 1, {"ERROR: out-of-range loglevel 7"}, false},
        {"loglevelx 1", 1, {"ERROR: malformed loglevel"}, false},
        {"loglevel", 1, {"ERROR: malformed loglevel"}, false},
        {"hello loglevel1 x", 5, {}, false},
    };
    for (const row& r : rows) {
        set_int("/stability/", "loglevel", r.loglevel);
        window->GetFrame()->Hide();
        capture->clear();
        log_to_logwindow(r.text);
        EXPECT_EQ(status_lines(), r.shown) << r.text << " at loglevel " << r.loglevel;
        EXPECT_EQ(capture->records().size(), r.shown.size()) << r.text << ": only status lines expected";
        EXPECT_EQ(window->GetFrame()->IsShown(), r.window_opens) << r.text << " at loglevel " << r.loglevel;
    }
}

TEST_F(LogTest, WorkerMessagesWaitForTheFrameGuiMessagesShowAtOnce)
{
    open_window();
    std::thread([] {
        log_printf("worker says %d", 1);
        report_error("worker failed");
    }).join();
    EXPECT_TRUE(capture->records().empty());
    EXPECT_EQ(window->pending_count(), 2u);

    log_string("gui says 2");
    EXPECT_EQ(status_lines(), std::vector<std::string>{"gui says 2"});

    window->flush();
    EXPECT_EQ(status_lines(), (std::vector<std::string>{"gui says 2", "worker says 1"}));
    EXPECT_EQ(errors(), std::vector<std::string>{"worker failed"});
    EXPECT_EQ(window->pending_count(), 0u);

    // Logging switched off on a thread drops what that thread logs.
    {
        wxLogNull quiet;
        log_string("not for the window");
    }
    EXPECT_EQ(status_lines().size(), 2u);
}

TEST_F(LogTest, WorkerMessagesStopAtTheThousandthEntry)
{
    open_window();
    std::thread([] {
        for (int i = 0; i < 600; ++i) {
            log_printf("first %d", i);
        }
    }).join();
    window->flush();
    std::vector<std::string> expected;
    for (int i = 0; i < 600; ++i) {
        expected.push_back("first " + std::to_string(i));
    }
    EXPECT_EQ(status_lines(), expected);

    // The count goes on across frames: of the next 600, 399 more show, then the stop line.
    std::thread a([] {
        for (int i = 0; i < 300; ++i) {
            log_printf("a %d", i);
        }
    });
    std::thread b([] {
        for (int i = 0; i < 300; ++i) {
            log_string("b");
        }
    });
    a.join();
    b.join();
    window->flush();
    const std::vector<std::string> shown = status_lines();
    ASSERT_EQ(shown.size(), 1000u);
    EXPECT_EQ(shown.back(), "--- last entry, stop logging after 1000 entries");
    EXPECT_EQ(window->pending_count(), 0u);

    // From then on worker messages are discarded, and the queue stays empty.
    std::thread([] { log_string("too late"); }).join();
    EXPECT_EQ(window->pending_count(), 0u);
    window->flush();
    EXPECT_EQ(status_lines().size(), 1000u);

    // Messages of the GUI thread always show.
    log_string("still here");
    EXPECT_EQ(status_lines().back(), "still here");
}

// Everything the log window's frame shows.
wxString window_text(qel_logwindow& window)
{
    for (wxWindow* child : window.GetFrame()->GetChildren()) {
        if (auto* text = dynamic_cast<wxTextCtrl*>(child)) {
            return text->GetValue();
        }
    }
    return wxString();
}

// A program whose every frame tick is dropped, on a clock the test moves on.
struct overloaded_program : qel_timer_client {
    bool has_main_frame() override { return true; }
    bool has_main_canvas() override { return true; }
    bool events_waiting() override { return false; }
    void update_clock() override {}
    tick_delivery post_frame_tick(bool) override { return tick_delivery::dropped; }
};

class hour_long_timer : public qel_timer {
public:
    using qel_timer::qel_timer;
    bool Start(std::chrono::nanoseconds) override { return true; }
    std::chrono::steady_clock::time_point clock{};

protected:
    std::chrono::steady_clock::time_point now() const override { return clock; }
};

// An hour of dropped ticks, warned about from the timer's thread, leaves the log window room for a
// real error that comes after it (the window shows 999 lines of other threads a run).
TEST_F(LogTest, AnHourOfDroppedTicksLeavesRoomForALaterError)
{
    set_int("/performance/", "framerate", 25);
    set_int("/performance/", "perf_vj_or_mediaserver_mode", 1);
    open_window();
    overloaded_program program;
    // The warnings wait in the window's queue for the GUI thread, which shows them at its next frame.
    std::thread([&program] {
        hour_long_timer timer(program);
        for (int tick = 0; tick < 25 * 3600; ++tick) {
            timer.Notify();
            timer.clock += std::chrono::milliseconds(40);
        }
        report_error("Capture AVI FAILED: the disk is full");
    }).join();
    window->flush();
    const std::vector<std::string> shown = status_lines();
    EXPECT_LT(shown.size(), 400u);
    EXPECT_EQ(errors(), std::vector<std::string>{"Capture AVI FAILED: the disk is full"});
    EXPECT_NE(window_text(*window).Find("Capture AVI FAILED: the disk is full"), wxNOT_FOUND);
}

TEST_F(LogTest, LinesCarryTheTimeTheyWereLoggedAt)
{
    open_window();
    const wxDateTime gui_time(15, wxDateTime::Jun, 2021, 13, 14, 15);
    const wxDateTime worker_time(15, wxDateTime::Jun, 2021, 21, 22, 23);
    window->hook(wxLOG_Status, "from the gui thread", gui_time.GetValue().GetValue());
    std::thread([&] { window->hook(wxLOG_Status, "from a worker", worker_time.GetValue().GetValue()); }).join();
    window->flush();
    const wxString text = window_text(*window);
    const wxString format = wxLog::GetTimestamp();
    ASSERT_FALSE(format.empty());
    EXPECT_NE(text.Find(gui_time.Format(format)), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find(worker_time.Format(format)), wxNOT_FOUND) << text;

    // A line logged now shows the time of now.
    const wxString before = wxDateTime::Now().Format(format);
    log_string("now");
    const wxString after = wxDateTime::Now().Format(format);
    const wxString last_line = window_text(*window).AfterLast('\n').empty()
                                   ? window_text(*window).BeforeLast('\n').AfterLast('\n')
                                   : window_text(*window).AfterLast('\n');
    EXPECT_TRUE(last_line.Contains(before) || last_line.Contains(after)) << last_line << " / " << before;
}

}  // namespace
