// The script watchdog: a call's budget is processor time of the script's thread, so a call that
// waits (a blocked thread, a program paused or starved by a loaded machine) is not stopped by it;
// a much larger bound of wall-clock time stops a call that waits too long; the program's own time
// for the script counts on neither clock.
#include "control/script_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Computes on this thread until the watchdog has asked for the interrupt, or for a while.
void compute_until_asked(const std::atomic<int>& requests, int before, std::chrono::milliseconds at_most)
{
    const steady::time_point until = steady::now() + at_most;
    volatile unsigned sink = 0;
    while (requests.load() == before && steady::now() < until) {
        for (int i = 0; i < 10000; ++i) {
            sink = sink + static_cast<unsigned>(i);
        }
    }
}

bool wait_for_request(const std::atomic<int>& requests, int count, std::chrono::milliseconds at_most)
{
    const steady::time_point until = steady::now() + at_most;
    while (requests.load() < count && steady::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    return requests.load() >= count;
}

TEST(ScriptWatchdog, TheBudgetIsProcessorTimeAndWaitingHasABoundOfItsOwn)
{
    std::atomic<int> requests{0};
    qel_script_watchdog watchdog([&requests] { ++requests; });

    // Waiting uses no processor time: ten budgets of it pass without a stop.
    watchdog.arm(20ms, 5000ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(watchdog.expired());
    EXPECT_LT(watchdog.running_for(), 20ms);
    // Computing uses the budget up and is stopped.
    compute_until_asked(requests, 0, 10000ms);
    EXPECT_EQ(requests.load(), 1);
    EXPECT_TRUE(watchdog.expired());
    EXPECT_GE(watchdog.running_for(), 20ms);
    EXPECT_FALSE(watchdog.past_wall_bound());
    watchdog.disarm();
    EXPECT_FALSE(watchdog.expired());

    // A call that waits past the wall-clock bound is stopped by it.
    watchdog.arm(20ms, 300ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(watchdog.expired());
    EXPECT_TRUE(wait_for_request(requests, 2, 10000ms));
    EXPECT_TRUE(watchdog.expired());
    EXPECT_TRUE(watchdog.past_wall_bound());
    watchdog.disarm();

    // The program's own work for the script counts on neither clock.
    watchdog.arm(20ms, 300ms);
    watchdog.suspend();
    compute_until_asked(requests, 2, 60ms);
    std::this_thread::sleep_for(400ms);
    watchdog.resume();
    EXPECT_FALSE(watchdog.expired());
    EXPECT_LT(watchdog.running_for(), 20ms);
    watchdog.disarm();
    EXPECT_EQ(requests.load(), 2);
}

}  // namespace
