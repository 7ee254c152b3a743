#pragma once
// A one-shot timer thread that fires at absolute deadlines, kept in nanoseconds. Each firing calls
// the tick function on this thread; the tick re-arms the timer with the next delay, which counts
// from the scheduled point that just fired, so the time taken by the tick does not add to the
// period and a late firing does not move the ones after it. The thread asks the kernel for the
// finest timer slack, so wake-ups come within a few microseconds of their deadline.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class pacing_thread {
public:
    using clock = std::chrono::steady_clock;

    explicit pacing_thread(std::function<void()> on_tick);
    ~pacing_thread();
    pacing_thread(const pacing_thread&) = delete;
    pacing_thread& operator=(const pacing_thread&) = delete;

    // Arms one firing `delay` after the point scheduled last (after now when called outside a
    // firing, or when the program has fallen more than one delay behind).
    void arm(std::chrono::nanoseconds delay);

    // Cancels the armed firing and ends the thread; a firing in progress completes first.
    // Must not be called from the tick function.
    void stop();

private:
    void run();

    std::function<void()> on_tick;
    std::mutex lock;
    std::condition_variable wake;
    clock::time_point last_scheduled;  // the point the last firing stood for
    clock::time_point next_scheduled;
    bool armed = false;
    bool in_tick = false;
    bool stopping = false;
    std::thread worker;
};

}  // namespace platform
