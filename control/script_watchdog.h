#pragma once
// Stops a script call that runs past its time budget. A thread of its own sleeps until the call
// under way could have used its budget; when that call is still running then and has used it, the
// watchdog asks the engine to interrupt the script (the engine takes that request from any
// thread). The engine's interrupt callback, on the script's thread, asks expired() and ends the
// call when it answers true.
//
// The budget is processor time of the script's thread: a machine that is loaded, or a program
// stopped for a moment (a debugger, SIGSTOP), does not use it up. A call that holds the thread
// without computing (it waits) is stopped by a much larger bound of wall-clock time.
//
// Calls may nest (a console line that makes a script run): the outermost call's budget counts.
// Both clocks count the script's own time only: while the script waits on the program (a widget
// that loads a clip, the console window being made) they stop.

#include "platform/process_cpu_time.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class qel_script_watchdog {
public:
    using clock = std::chrono::steady_clock;

    // request_interrupt runs on the watchdog's thread.
    explicit qel_script_watchdog(std::function<void()> request_interrupt);
    // Stops the thread.
    ~qel_script_watchdog();
    qel_script_watchdog(const qel_script_watchdog&) = delete;
    qel_script_watchdog& operator=(const qel_script_watchdog&) = delete;

    // The wall-clock bound of a call with this budget: 50 budgets, at least a second.
    static std::chrono::milliseconds wall_bound_for(std::chrono::milliseconds budget);

    // On the script's thread: a call begins with this budget of processor time and the wall-clock
    // bound of wall_bound_for (an outer call's stand).
    void arm(std::chrono::milliseconds budget);
    void arm(std::chrono::milliseconds budget, std::chrono::milliseconds wall_bound);
    // The call ended.
    void disarm();
    // On the script's thread: the script calls into the program; its clocks stop until resume.
    // May nest.
    void suspend();
    void resume();
    // Whether the call under way has run past its budget or its wall-clock bound.
    bool expired() const;
    // How much processor time the call under way has used on its own; zero when none runs.
    std::chrono::milliseconds running_for() const;
    // Whether the call under way ran past its wall-clock bound (it waited, rather than computed).
    bool past_wall_bound() const;

private:
    void watch();
    // Processor time of the script's thread.
    clock::duration cpu_now() const;
    // The call's own times so far; the lock is held.
    clock::duration own_cpu() const;
    clock::duration own_wall() const;

    std::function<void()> request_interrupt;
    mutable std::mutex lock;
    std::condition_variable wake;
    platform::thread_cpu_clock script_thread;
    int depth = 0;
    int suspended = 0;
    clock::duration budget{};
    clock::duration wall_bound{};
    clock::time_point started{};
    clock::duration cpu_started{};
    clock::time_point suspended_at{};
    clock::duration cpu_suspended_at{};
    clock::duration suspended_for{};
    clock::duration cpu_suspended_for{};
    bool requested = false;
    bool stopping = false;
    std::thread watcher;
};
