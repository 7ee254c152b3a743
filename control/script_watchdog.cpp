/*
 * Times a script call on a processor clock and a wall clock, while a watcher thread sleeps until
 * the nearer limit could be reached. The script's thread changes the shared state under the lock;
 * arm and resume then wake the watcher to work out its wait anew. The watcher only requests the
 * interrupt, and expired() judges the call again when asked.
 */
#include "control/script_watchdog.h"

#include <algorithm>

// The watcher is the last member declared, so the lock and the state it uses exist before its
// thread starts.
qel_script_watchdog::qel_script_watchdog(std::function<void()> request)
    : request_interrupt(std::move(request)), watcher([this] { watch(); })
{
}

qel_script_watchdog::~qel_script_watchdog()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so the watcher cannot miss the notification between testing the flag
        // and going to sleep.
        stopping = true;
    }
    wake.notify_all();
    watcher.join();
}

std::chrono::milliseconds qel_script_watchdog::wall_bound_for(std::chrono::milliseconds budget)
{
    // A budget of 10 ms gives 1000 ms, one of 30 ms gives 1500 ms.
    return std::max(std::chrono::milliseconds(1000), budget * 50);
}

void qel_script_watchdog::arm(std::chrono::milliseconds call_budget)
{
    arm(call_budget, wall_bound_for(call_budget));
}

void qel_script_watchdog::arm(std::chrono::milliseconds call_budget, std::chrono::milliseconds call_wall_bound)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // A nested call only raises the depth, so every arm needs its own disarm.
        if (depth++ > 0) {
            return;
        }
        // Must come before cpu_now(), which reads this thread's clock.
        script_thread = platform::thread_cpu_clock::of_calling_thread();
        budget = call_budget;
        wall_bound = call_wall_bound;
        started = clock::now();
        cpu_started = cpu_now();
        requested = false;
        suspended = 0;
        suspended_for = clock::duration::zero();
        cpu_suspended_for = clock::duration::zero();
    }
    wake.notify_all();
}

void qel_script_watchdog::disarm()
{
    // The watcher is not woken: when its wait runs out it finds depth 0 and sleeps on.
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
        cpu_suspended_at = cpu_now();
    }
}

void qel_script_watchdog::resume()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Only the resume that matches the outermost suspend restarts the clocks; an unmatched one
        // is ignored.
        if (depth == 0 || suspended == 0 || --suspended > 0) {
            return;
        }
        suspended_for += clock::now() - suspended_at;
        cpu_suspended_for += cpu_now() - cpu_suspended_at;
    }
    wake.notify_all();
}

qel_script_watchdog::clock::duration qel_script_watchdog::cpu_now() const
{
    // A thread whose clock cannot be read is timed by the wall clock.
    const std::optional<uint64_t> used = script_thread.now_ns();
    return used ? std::chrono::duration_cast<clock::duration>(std::chrono::nanoseconds(*used))
                : clock::now().time_since_epoch();
}

qel_script_watchdog::clock::duration qel_script_watchdog::own_cpu() const
{
    // Started at 100 ms, suspended from 130 to 180, read at 190: 190 - 100 - 50 = 40 ms. During
    // the suspension the result stays at 30.
    return (suspended > 0 ? cpu_suspended_at : cpu_now()) - cpu_started - cpu_suspended_for;
}

qel_script_watchdog::clock::duration qel_script_watchdog::own_wall() const
{
    return (suspended > 0 ? suspended_at : clock::now()) - started - suspended_for;
}

bool qel_script_watchdog::expired() const
{
    std::lock_guard<std::mutex> guard(lock);
    // A suspended call does not count as expired, even when its budget is already used up.
    return depth > 0 && suspended == 0 && (own_cpu() >= budget || own_wall() >= wall_bound);
}

bool qel_script_watchdog::past_wall_bound() const
{
    std::lock_guard<std::mutex> guard(lock);
    return depth > 0 && own_wall() >= wall_bound;
}

std::chrono::milliseconds qel_script_watchdog::running_for() const
{
    std::lock_guard<std::mutex> guard(lock);
    if (depth == 0) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(own_cpu());
}

void qel_script_watchdog::watch()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        if (depth == 0 || requested || suspended > 0) {
            wake.wait(guard);
            continue;
        }
        const clock::duration cpu_left = budget - own_cpu();
        const clock::duration wall_left = wall_bound - own_wall();
        if (cpu_left > clock::duration::zero() && wall_left > clock::duration::zero()) {
            // Processor time passes no faster than the wall clock, so the budget cannot be used
            // up before then; a thread that computes only now and then is looked at again.
            const clock::duration wait = std::max<clock::duration>(std::min(cpu_left, wall_left),
                                                                   std::chrono::milliseconds(1));
            // With a 10 ms budget of which 4 ms are used on waking, the next wait is 6 ms.
            wake.wait_for(guard, wait);
            continue;
        }
        // Past the budget of the call under way. One request per call: the engine's callback
        // keeps ending the call (it asks expired()) until the script has unwound.
        requested = true;
        // The callback runs unlocked because expired() takes this same mutex. The call may end
        // meanwhile; a late request then finds expired() false.
        guard.unlock();
        request_interrupt();
        guard.lock();
    }
}
