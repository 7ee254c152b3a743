#include "platform/pacing_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

using clock_type = platform::pacing_thread::clock;
using namespace std::chrono_literals;

// Generous bound for anything that should happen "soon": only a hang exceeds it.
constexpr auto patience = 10s;
constexpr auto one_hour = 1h;

// Counts ticks and lets the test wait for a number of them.
class tick_log {
public:
    void tick()
    {
        std::lock_guard<std::mutex> guard(lock);
        times.push_back(clock_type::now());
        changed.notify_all();
    }

    // True once at least n ticks happened, false when the wait timed out.
    bool wait_for(size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, timeout, [&] { return times.size() >= n; });
    }

    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return times.size();
    }

    std::vector<clock_type::time_point> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return times;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<clock_type::time_point> times;
};

TEST(PacingThread, ArmedOnceFiresOnceAndNotEarly)
{
    tick_log ticks;
    platform::pacing_thread thread([&] { ticks.tick(); });
    const auto armed_at = clock_type::now();
    thread.arm(30ms);
    ASSERT_TRUE(ticks.wait_for(1, patience));
    EXPECT_GE(ticks.all()[0] - armed_at, 30ms);
    EXPECT_FALSE(ticks.wait_for(2, 200ms)) << "one arming fired more than once";

    // Armed again from outside a tick, it fires again.
    thread.arm(0ms);
    EXPECT_TRUE(ticks.wait_for(2, patience));
}

TEST(PacingThread, ReArmingReplacesThePendingDeadline)
{
    tick_log ticks;
    platform::pacing_thread thread([&] { ticks.tick(); });
    thread.arm(one_hour);
    thread.arm(5ms);
    EXPECT_TRUE(ticks.wait_for(1, patience)) << "the earlier, later deadline still held the thread";
    EXPECT_FALSE(ticks.wait_for(2, 100ms));
}

TEST(PacingThread, TickReArmsItselfAndKeepsItsPeriod)
{
    // Deadlines count from the previous scheduled point, so the chain never runs ahead of the
    // period, down to the nanosecond: tick i is never earlier than (i + 1) periods.
    for (const std::chrono::nanoseconds period : {std::chrono::nanoseconds(5ms), std::chrono::nanoseconds(3333333)}) {
        const int wanted = 20;
        tick_log ticks;
        platform::pacing_thread* self = nullptr;
        platform::pacing_thread thread([&] {
            ticks.tick();
            if (ticks.count() < static_cast<size_t>(wanted)) {
                self->arm(period);
            }
        });
        self = &thread;
        const auto started = clock_type::now();
        thread.arm(period);
        ASSERT_TRUE(ticks.wait_for(wanted, patience));
        EXPECT_FALSE(ticks.wait_for(wanted + 1, 100ms)) << "the chain went on after the tick stopped re-arming";
        const std::vector<clock_type::time_point> times = ticks.all();
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_GE(times[i] - started, period * static_cast<int>(i + 1)) << "tick " << i << ", period " << period.count();
        }
    }
}

TEST(PacingThread, StopCancelsAnArmedFiring)
{
    tick_log ticks;
    auto thread = std::make_unique<platform::pacing_thread>([&] { ticks.tick(); });
    thread->arm(one_hour);
    auto stopped = std::async(std::launch::async, [&] { thread->stop(); });
    ASSERT_EQ(stopped.wait_for(patience), std::future_status::ready) << "stop waited for the armed deadline";
    thread->arm(0ms);  // ignored once stopped
    thread->stop();  // a second stop is harmless
    thread.reset();  // and so is the destructor after it
    EXPECT_EQ(ticks.count(), 0u);
}

TEST(PacingThread, StopWaitsForTheRunningTickAndIgnoresItsReArm)
{
    std::mutex lock;
    std::condition_variable changed;
    bool in_tick = false;
    bool release = false;
    std::atomic<int> ticks{0};
    std::atomic<bool> tick_finished{false};
    platform::pacing_thread* self = nullptr;

    platform::pacing_thread thread([&] {
        ++ticks;
        {
            std::unique_lock<std::mutex> guard(lock);
            in_tick = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        }
        self->arm(0ms);  // the frame timer's tick always re-arms
        tick_finished = true;
    });
    self = &thread;
    thread.arm(0ms);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, patience, [&] { return in_tick; }));
    }
    auto stopped = std::async(std::launch::async, [&] {
        thread.stop();
        return tick_finished.load();
    });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout) << "stop returned during a tick";
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    ASSERT_EQ(stopped.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(stopped.get()) << "stop returned before the running tick completed";
    EXPECT_EQ(ticks.load(), 1) << "the tick's re-arm after stop fired";
}

}  // namespace
