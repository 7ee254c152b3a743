#include "control/script_watchdog.h"

qel_script_watchdog::qel_script_watchdog(std::function<void()> request)
    : request_interrupt(std::move(request)), watcher([this] { watch(); })
{
}

qel_script_watchdog::~qel_script_watchdog()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    watcher.join();
}

void qel_script_watchdog::arm(std::chrono::milliseconds budget)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (depth++ > 0) {
            return;
        }
        started = clock::now();
        deadline = started + budget;
        requested = false;
        suspended = 0;
        suspended_for = clock::duration::zero();
    }
    wake.notify_all();
}

void qel_script_watchdog::disarm()
{
    std::lock_guard<std::mutex> guard(lock);
    if (depth > 0) {
        --depth;
    }
}

void qel_script_watchdog::suspend()
{
    std::lock_guard<std::mutex> guard(lock);
    if (depth > 0 && suspended++ == 0) {
        suspended_at = clock::now();
    }
}

void qel_script_watchdog::resume()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (depth == 0 || suspended == 0 || --suspended > 0) {
            return;
        }
        const clock::duration paused = clock::now() - suspended_at;
        suspended_for += paused;
        deadline += paused;
    }
    wake.notify_all();
}

bool qel_script_watchdog::expired() const
{
    std::lock_guard<std::mutex> guard(lock);
    return depth > 0 && suspended == 0 && clock::now() >= deadline;
}

std::chrono::milliseconds qel_script_watchdog::running_for() const
{
    std::lock_guard<std::mutex> guard(lock);
    if (depth == 0) {
        return std::chrono::milliseconds(0);
    }
    const clock::time_point now = suspended > 0 ? suspended_at : clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - started - suspended_for);
}

void qel_script_watchdog::watch()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        if (depth == 0 || requested || suspended > 0) {
            wake.wait(guard);
            continue;
        }
        const clock::time_point until = deadline;
        if (clock::now() < until) {
            wake.wait_until(guard, until);
            continue;
        }
        // Past the deadline of the call under way. One request per call: the engine's callback
        // keeps ending the call (it asks expired()) until the script has unwound.
        requested = true;
        guard.unlock();
        request_interrupt();
        guard.lock();
    }
}
