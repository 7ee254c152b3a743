#pragma once
// Stops a script call that runs past its time budget. A thread of its own sleeps until the
// deadline of the call under way; when that call is still running then, it asks the engine to
// interrupt the script (the engine takes that request from any thread). The engine's interrupt
// callback, on the script's thread, asks expired() and ends the call when it answers true.
//
// Calls may nest (a console line that makes a script run): the outermost call's budget counts.
// The budget is the script's own time: while the script waits on the program (a widget that
// loads a clip, the console window being made) its clock stops.

#include <chrono>
#include <condition_variable>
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

    // A call begins with this budget (an outer call's budget stands).
    void arm(std::chrono::milliseconds budget);
    // The call ended.
    void disarm();
    // The script calls into the program: its clock stops until resume. May nest.
    void suspend();
    void resume();
    // Whether the call under way has run past its budget.
    bool expired() const;
    // How long the call under way has run on its own clock; zero when none runs.
    std::chrono::milliseconds running_for() const;

private:
    void watch();

    std::function<void()> request_interrupt;
    mutable std::mutex lock;
    std::condition_variable wake;
    int depth = 0;
    int suspended = 0;
    clock::time_point suspended_at{};
    clock::duration suspended_for{};
    clock::time_point started{};
    clock::time_point deadline{};
    bool requested = false;
    bool stopping = false;
    std::thread watcher;
};
