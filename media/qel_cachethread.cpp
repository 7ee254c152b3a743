/*
 * Runs a joinable worker that sleeps until it is woken, paused or told to end. The flags are
 * guarded by one mutex and announced through one condition variable, and the loop in Entry answers
 * them in keep_running between idle periods. Pausing is only a request: is_paused turns true once
 * the worker has reached keep_running.
 */
#include "media/qel_cachethread.h"

#include <chrono>

qel_cachethread::qel_cachethread() : wxThread(wxTHREAD_JOINABLE) {}

qel_cachethread::~qel_cachethread()
{
    stop();
}

bool qel_cachethread::start(int priority)
{
    if (Create() != wxTHREAD_NO_ERROR) {
        return false;
    }
    SetPriority(static_cast<unsigned int>(priority));
    {
        std::lock_guard<std::mutex> guard(lock);
        running = true;
    }
    if (Run() != wxTHREAD_NO_ERROR) {
        std::lock_guard<std::mutex> guard(lock);
        running = false;
        return false;
    }
    return true;
}

void qel_cachethread::request_pause()
{
    std::lock_guard<std::mutex> guard(lock);
    pause_requested = true;
    changed.notify_all();
}

bool qel_cachethread::is_paused()
{
    std::lock_guard<std::mutex> guard(lock);
    // A thread that is not running counts as paused, so that waiting for the pause cannot hang on
    // it.
    return !running || paused;
}

void qel_cachethread::resume()
{
    std::lock_guard<std::mutex> guard(lock);
    pause_requested = false;
    changed.notify_all();
}

void qel_cachethread::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running) {
            return;
        }
        end_requested = true;
        changed.notify_all();
    }
    // The lock is released before Wait, because the worker needs it in keep_running to see the end
    // request.
    Wait();
    std::lock_guard<std::mutex> guard(lock);
    running = false;
}

bool qel_cachethread::is_running()
{
    std::lock_guard<std::mutex> guard(lock);
    return running;
}

wxThread::ExitCode qel_cachethread::Entry()
{
    while (keep_running()) {
        idle();
    }
    return 0;
}

bool qel_cachethread::keep_running()
{
    std::unique_lock<std::mutex> guard(lock);
    while (pause_requested && !end_requested) {
        paused = true;
        changed.notify_all();
        changed.wait(guard);
    }
    paused = false;
    return !end_requested;
}

void qel_cachethread::idle()
{
    std::unique_lock<std::mutex> guard(lock);
    // The flag keeps a wake that arrives before the wait from being lost; several wakes before one
    // wait count as one.
    changed.wait(guard, [this] { return woken || pause_requested || end_requested; });
    woken = false;
}

void qel_cachethread::idle_for(int milliseconds)
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                     [this] { return woken || pause_requested || end_requested; });
    woken = false;
}

bool qel_cachethread::should_end()
{
    std::lock_guard<std::mutex> guard(lock);
    return end_requested;
}

void qel_cachethread::wake()
{
    std::lock_guard<std::mutex> guard(lock);
    woken = true;
    changed.notify_all();
}
