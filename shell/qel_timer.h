#pragma once
// The frame timer. A pacing thread fires at absolute deadlines; each firing runs Notify on that
// thread, which works out the next interval from the configured frame rate (carrying the
// fractional millisecond so the mean rate is exact, one millisecond less while the measured rate is
// below the target), re-arms the timer and hands the tick to the GUI thread through its client.

#include "platform/pacing_thread.h"

#include <atomic>
#include <memory>

// The configured engine frame rate: "framerate" under "/performance/", at least 1.
int read_framerate();

// The interval arithmetic of one tick.
class frame_interval {
public:
    // The next interval in whole milliseconds for the given target and measured frame rates.
    int next(int fps, double measured_fps);
    double fraction() const { return tick_fraction; }

private:
    double tick_fraction = 0.0;
};

// What a tick needs of the program; the main canvas implements it, tests use fakes.
class qel_timer_client {
public:
    virtual ~qel_timer_client() = default;
    // False while the program has no main frame (nothing happens then).
    virtual bool has_main_frame() = 0;
    // False while the main frame has no main canvas (the tick only re-arms).
    virtual bool has_main_canvas() = 0;
    virtual double measured_fps() = 0;
    // True when toolkit events are waiting to be processed.
    virtual bool events_waiting() = 0;
    // The clock step of the tick.
    virtual void update_clock() = 0;
    // Presents the frame drawn last and has the GUI thread draw the next one.
    virtual void post_frame_tick() = 0;
};

class qel_timer {
public:
    explicit qel_timer(qel_timer_client& client);
    virtual ~qel_timer();

    // Arms one firing after the given milliseconds.
    virtual bool Start(int milliseconds);
    // Cancels the armed firing and ends the timer thread.
    virtual void Stop();
    // One tick: runs on the timer thread, and once on the GUI thread at the end of start-up.
    virtual void Notify();

    // How many ticks were skipped because events were waiting.
    int64_t skipped_ticks() const { return skipped.load(); }

private:
    qel_timer_client& client;
    frame_interval interval;
    std::atomic<int64_t> skipped{0};
    std::unique_ptr<platform::pacing_thread> thread;
};
