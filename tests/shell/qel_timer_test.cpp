#include "shell/qel_timer.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {

// The program as the timer sees it; every answer can be set, every call is counted.
struct fake_client : qel_timer_client {
    bool main_frame = true;
    bool main_canvas = true;
    bool waiting = false;
    int clock_updates = 0;
    int ticks_posted = 0;
    bool deferrals_allowed = false;
    tick_delivery delivery = tick_delivery::queued;

    bool has_main_frame() override { return main_frame; }
    bool has_main_canvas() override { return main_canvas; }
    bool events_waiting() override { return waiting; }
    void update_clock() override { ++clock_updates; }
    tick_delivery post_frame_tick(bool may_defer) override
    {
        ++ticks_posted;
        deferrals_allowed = may_defer;
        return delivery;
    }
};

// Keeps the intervals the ticks arm instead of arming the timer thread, so no tick ever fires on
// its own and Notify can be driven step by step.
class recording_timer : public qel_timer {
public:
    using qel_timer::qel_timer;
    bool Start(std::chrono::nanoseconds interval) override
    {
        intervals.push_back(interval.count());
        return true;
    }
    std::vector<int64_t> intervals;
    // The warning's clock, moved on by the test.
    std::chrono::steady_clock::time_point clock{};

protected:
    std::chrono::steady_clock::time_point now() const override { return clock; }
};

class QelTimerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        frame_time = 0;
        shutting_down = false;
    }

    // Runs n ticks at the configured rate and returns the intervals (nanoseconds) they armed.
    std::vector<int64_t> run_ticks(int framerate, int n)
    {
        config->set_int("/performance/", "framerate", framerate);
        recording_timer timer(client);
        for (int i = 0; i < n; ++i) {
            timer.Notify();
        }
        return timer.intervals;
    }

    temp_folder folder{"qel_timer_test"};
    singleton_ref<qel_config> config;  // released before the folder goes
    fake_client client;
};

TEST_F(QelTimerTest, IntervalsAreExactPeriodsInNanoseconds)
{
    struct row {
        int framerate;
        std::vector<int64_t> intervals;
    };
    const std::vector<row> rows = {
        {25, {40000000, 40000000, 40000000}},
        // The remainder of 1e9 / fps is carried: one nanosecond more where it adds up to one.
        {30, {33333333, 33333333, 33333334, 33333333, 33333333, 33333334}},
        {60, {16666666, 16666667, 16666667, 16666666, 16666667, 16666667}},
        {7, {142857142, 142857143, 142857143, 142857143, 142857143, 142857143, 142857143}},
        // A rate below 1 runs as 1 frame per second.
        {0, {1000000000, 1000000000}},
        {-7, {1000000000}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(run_ticks(r.framerate, static_cast<int>(r.intervals.size())), r.intervals) << "framerate " << r.framerate;
    }
}

TEST_F(QelTimerTest, MeanIntervalIsExact)
{
    // Every second's worth of ticks adds up to one second exactly, whatever the rate.
    for (int framerate : {7, 24, 30, 50, 60, 144, 1000}) {
        const std::vector<int64_t> intervals = run_ticks(framerate, framerate * 10);
        for (int second = 0; second < 10; ++second) {
            const auto begin = intervals.begin() + second * framerate;
            EXPECT_EQ(std::accumulate(begin, begin + framerate, int64_t{0}), 1000000000) << "framerate " << framerate;
        }
    }
}

TEST_F(QelTimerTest, VjModeSkipsTheTickWhileEventsWait)
{
    log_capture log;
    config->set_int("/performance/", "framerate", 25);
    config->set_int("/performance/", "perf_vj_or_mediaserver_mode", 0);
    frame_time = 1234;
    client.waiting = true;
    recording_timer timer(client);
    timer.Notify();

    EXPECT_EQ(timer.intervals, std::vector<int64_t>{40000000}) << "a skipped tick still re-arms the timer";
    EXPECT_EQ(client.clock_updates, 0);
    EXPECT_EQ(client.ticks_posted, 0);
    EXPECT_EQ(timer.skipped_ticks(), 1);
    EXPECT_EQ(log.texts(wxLOG_Status), std::vector<std::string>{"qel_timer::Notify quality warning: updates skipped 1234"});

    client.waiting = false;
    timer.Notify();
    EXPECT_EQ(client.clock_updates, 1);
    EXPECT_EQ(client.ticks_posted, 1);
    EXPECT_EQ(log.texts(wxLOG_Status).size(), 1u);
}

TEST_F(QelTimerTest, MediaServerModeNeverSkips)
{
    log_capture log;
    client.waiting = true;
    for (int mode : {1, 2, -1}) {
        config->set_int("/performance/", "perf_vj_or_mediaserver_mode", mode);
        client.ticks_posted = 0;
        client.clock_updates = 0;
        recording_timer timer(client);
        timer.Notify();
        EXPECT_EQ(timer.intervals.size(), 1u) << "mode " << mode;
        EXPECT_EQ(client.clock_updates, 1) << "mode " << mode;
        EXPECT_EQ(client.ticks_posted, 1) << "mode " << mode;
        EXPECT_TRUE(client.deferrals_allowed) << "mode " << mode;
    }
    EXPECT_TRUE(log.records().empty());
}

TEST_F(QelTimerTest, DroppedTicksAreCountedAndReportedOncePerInterval)
{
    log_capture log;
    for (int mode : {0, 1}) {
        config->set_int("/performance/", "perf_vj_or_mediaserver_mode", mode);
        recording_timer timer(client);
        frame_time = 480;
        client.delivery = tick_delivery::deferred;  // kept for later: not lost
        timer.Notify();
        EXPECT_EQ(client.deferrals_allowed, mode != 0) << "only media-server mode keeps a tick for later";
        // The first drop is said at once, the next ones within the interval are counted.
        client.delivery = tick_delivery::dropped;
        timer.Notify();
        frame_time = 520;
        timer.clock += std::chrono::seconds(9);
        timer.Notify();
        frame_time = 560;
        timer.Notify();
        EXPECT_EQ(timer.dropped_ticks(), 3) << "mode " << mode;
        EXPECT_EQ(timer.skipped_ticks(), 0) << "mode " << mode;
        // The count comes with the first tick after the interval, dropped or not.
        client.delivery = tick_delivery::queued;
        frame_time = 600;
        timer.clock += std::chrono::seconds(1);
        timer.Notify();
        timer.Notify();
    }
    const std::vector<std::string> expected = {
        "qel_timer::Notify quality warning: frame tick dropped, the frame before is still drawing 480 "
        "(1 dropped since the last warning, 1 in all)",
        "qel_timer::Notify quality warning: frame tick dropped, the frame before is still drawing 560 "
        "(2 dropped since the last warning, 3 in all)",
    };
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(log.texts(wxLOG_Status), twice);
}

// A machine that cannot keep up for an hour at 25 frames a second: a few hundred lines, which
// account for every tick lost.
TEST_F(QelTimerTest, AnHourOfDroppedTicksIsAFewHundredLines)
{
    log_capture log;
    config->set_int("/performance/", "framerate", 25);
    config->set_int("/performance/", "perf_vj_or_mediaserver_mode", 1);
    client.delivery = tick_delivery::dropped;
    recording_timer timer(client);
    const int ticks = 25 * 3600;
    for (int i = 0; i < ticks; ++i) {
        frame_time = i * 40;
        timer.Notify();
        timer.clock += std::chrono::milliseconds(40);
    }
    client.delivery = tick_delivery::queued;
    timer.clock += std::chrono::seconds(10);
    timer.Notify();  // says what the last interval dropped

    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    EXPECT_GE(lines.size(), 300u);
    EXPECT_LE(lines.size(), 400u);
    int64_t reported = 0;
    for (const std::string& line : lines) {
        const size_t open = line.rfind('(');
        ASSERT_NE(open, std::string::npos) << line;
        reported += std::stoll(line.substr(open + 1));
    }
    EXPECT_EQ(reported, ticks);
    EXPECT_NE(lines.back().find("in all"), std::string::npos);
    EXPECT_NE(lines.back().find(" " + std::to_string(ticks) + " in all)"), std::string::npos) << lines.back();
}

TEST(FrameTickGate, OneTickAtATimeAndOneKeptForLaterWhenDeferring)
{
    frame_tick_gate gate;
    // VJ mode: a tick offered while one is drawn is lost.
    EXPECT_EQ(gate.offer(false), tick_delivery::queued);
    EXPECT_EQ(gate.offer(false), tick_delivery::dropped);
    EXPECT_FALSE(gate.finish());
    EXPECT_EQ(gate.offer(false), tick_delivery::queued) << "a finished tick lets the next one through";
    EXPECT_FALSE(gate.finish());

    // Media-server mode: one tick waits for the frame in progress and is due when it is done;
    // only a third tick within one frame is lost.
    EXPECT_EQ(gate.offer(true), tick_delivery::queued);
    EXPECT_EQ(gate.offer(true), tick_delivery::deferred);
    EXPECT_EQ(gate.offer(true), tick_delivery::dropped);
    EXPECT_TRUE(gate.finish()) << "the deferred tick is due";
    EXPECT_EQ(gate.offer(true), tick_delivery::deferred) << "the deferred tick is now the one in progress";
    EXPECT_TRUE(gate.finish());
    EXPECT_FALSE(gate.finish());
    EXPECT_EQ(gate.offer(true), tick_delivery::queued);
}

TEST_F(QelTimerTest, WithoutMainFrameOrDuringShutdownNothingHappens)
{
    log_capture log;
    client.waiting = true;  // would log a skip if the tick got that far
    {
        client.main_frame = false;
        recording_timer timer(client);
        timer.Notify();
        EXPECT_TRUE(timer.intervals.empty()) << "no main frame: nothing is armed";
        client.main_frame = true;
    }
    {
        shutting_down = true;
        recording_timer timer(client);
        timer.Notify();
        EXPECT_TRUE(timer.intervals.empty()) << "shutdown: nothing is armed";
        shutting_down = false;
    }
    {
        // A main frame without its canvas only keeps the timer going.
        client.main_canvas = false;
        recording_timer timer(client);
        timer.Notify();
        EXPECT_EQ(timer.intervals.size(), 1u);
    }
    EXPECT_EQ(client.clock_updates, 0);
    EXPECT_EQ(client.ticks_posted, 0);
    EXPECT_TRUE(log.records().empty());
}

}  // namespace
