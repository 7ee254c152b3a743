#pragma once
// The common part of the two frame-cache threads (the compress thread and the queueing cache
// loader): a joinable toolkit thread that the media manager starts at construction, pauses while
// it replaces a media in place, and ends at destruction.
//
// Pausing is a handshake: request_pause asks, and is_paused answers true only once the body waits
// at its pause point, so nothing of the body runs until resume.

#include <wx/thread.h>

#include <condition_variable>
#include <mutex>

class qel_cachethread : public wxThread {
public:
    qel_cachethread();
    // The thread must have ended (stop) before the object goes.
    ~qel_cachethread() override;
    qel_cachethread(const qel_cachethread&) = delete;
    qel_cachethread& operator=(const qel_cachethread&) = delete;

    // Creates the thread, sets its priority (0 .. 100) and runs it; false when the system gives
    // no thread.
    bool start(int priority);
    void request_pause();
    // True while the body waits at its pause point, and for a thread that is not running.
    bool is_paused();
    void resume();
    // Asks the body to end and waits for it.
    void stop();
    bool is_running();

protected:
    // The body: idles until asked to end. Threads with work override it and call keep_running
    // between units of work.
    ExitCode Entry() override;
    // Waits at the pause point while a pause is asked for; false once the thread is to end.
    bool keep_running();
    // Sleeps until woken by wake, a pause request or the end.
    void idle();
    // The same, for at most the given milliseconds.
    void idle_for(int milliseconds);
    // True once the thread is asked to end (never waits, unlike keep_running).
    bool should_end();
    void wake();

private:
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool end_requested = false;
    bool pause_requested = false;
    bool paused = false;
    bool woken = false;
};
