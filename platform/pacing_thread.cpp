/*
 * A worker thread sleeps on a condition variable until the armed deadline, then runs the tick with
 * the mutex released, so that the tick can call arm. The flags and time points are shared by arm,
 * stop and the worker under that mutex. A firing disarms the timer before the tick runs, so
 * without a new arm there is no further one.
 */
#include "platform/pacing_thread.h"

#include <algorithm>

#include <sys/prctl.h>

namespace platform {

pacing_thread::pacing_thread(std::function<void()> tick) : on_tick(std::move(tick))
{
    worker = std::thread([this] { run(); });
}

pacing_thread::~pacing_thread()
{
    stop();
}

void pacing_thread::arm(std::chrono::nanoseconds delay)
{
    std::lock_guard<std::mutex> guard(lock);
    if (stopping) {
        return;
    }
    delay = std::max(delay, std::chrono::nanoseconds(0));
    const clock::time_point now = clock::now();
    clock::time_point base = in_tick ? last_scheduled : now;
    // With a 10 ms delay and a last point of 100 ms, a call at 115 keeps the deadline 110, which
    // fires at once to catch up. At 125 the schedule is given up and the next deadline is 135.
    if (base + delay < now - delay) {
        base = now;
    }
    next_scheduled = base + delay;
    armed = true;
    wake.notify_all();
}

void pacing_thread::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping && !worker.joinable()) {
            return;
        }
        stopping = true;
        armed = false;
        wake.notify_all();
    }
    // The join happens outside the lock, because the worker needs the mutex to see the stop and
    // leave its loop.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) {
        worker.join();
    }
}

void pacing_thread::run()
{
    // The default slack of 50 microseconds would show as jitter in the frame intervals.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        if (!armed) {
            wake.wait(guard);
            continue;
        }
        const clock::time_point deadline = next_scheduled;
        if (clock::now() < deadline) {
            wake.wait_until(guard, deadline);
            continue;  // re-check: stopped, re-armed, or due
        }
        armed = false;
        last_scheduled = next_scheduled;
        in_tick = true;
        guard.unlock();
        on_tick();
        guard.lock();
        in_tick = false;
    }
}

}  // namespace platform
