#pragma once
// The frame timer. A pacing thread fires at absolute deadlines; each firing runs Notify on that
// thread, which works out the next interval from the configured frame rate in nanoseconds
// (carrying the remainder so that every second holds exactly `framerate` periods), re-arms the
// timer and hands the tick to the GUI thread through its client. Deadlines count from the point
// scheduled last, so a firing that came late is followed by a shorter interval and the program
// catches up without any correction of its own.

#include "platform/pacing_thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

// The configured engine frame rate: "framerate" under "/performance/", at least 1.
int read_framerate();

// The interval arithmetic of one tick.
class frame_interval {
public:
    // The next interval for the frame rate (at least 1): 1e9 / fps nanoseconds, one nanosecond
    // more on the ticks that take up the carried remainder.
    std::chrono::nanoseconds next(int fps);

private:
    int64_t carry = 0;  // the remainder carried, in units of 1 / fps nanoseconds
};

// What became of a tick handed to the GUI thread.
enum class tick_delivery {
    queued,   // the GUI thread draws it next
    deferred, // the GUI thread is still drawing; it draws this tick as soon as it is done
    dropped,  // a tick was already waiting: this one is lost
};

// The hand-over of frame ticks to the GUI thread: one tick waits or is drawn at a time, and while
// deferring is allowed one more is kept for when that one is done. Any thread offers ticks; the
// GUI thread reports each tick done.
class frame_tick_gate {
public:
    tick_delivery offer(bool may_defer);
    // The GUI thread is done with its tick. True when a deferred tick is due now; it then counts as
    // the tick in progress, and finish is called again when it is done.
    bool finish();

private:
    std::mutex lock;
    bool in_progress = false;
    bool deferred = false;
};

// The warning about dropped ticks, said at most once per interval: a drop after a quiet interval
// is reported at once, later ones are counted into the next line, which comes with the first tick
// after the interval. A machine that cannot keep up drops ticks all the time; a line for each
// filled the log within minutes and buried everything else in it.
class dropped_tick_warning {
public:
    explicit dropped_tick_warning(std::chrono::nanoseconds interval) : interval(interval) {}

    struct line {
        int64_t count;       // ticks dropped since the line before
        int64_t frame_time;  // frame time of the latest of them
    };
    // Called for each tick handed on (dropped or not) at now; returns whether a line is due now
    // and fills it. One thread at a time.
    bool tick(std::chrono::steady_clock::time_point now, bool dropped, int64_t frame_time, line& due);

private:
    std::chrono::nanoseconds interval;
    int64_t pending = 0;
    int64_t latest_frame_time = 0;
    bool said = false;
    std::chrono::steady_clock::time_point said_at{};
};

// What a tick needs of the program; the main canvas implements it, tests use fakes.
class qel_timer_client {
public:
    virtual ~qel_timer_client() = default;
    // False while the program has no main frame (nothing happens then).
    virtual bool has_main_frame() = 0;
    // False while the main frame has no main canvas (the tick only re-arms).
    virtual bool has_main_canvas() = 0;
    // True when toolkit events are waiting to be processed.
    virtual bool events_waiting() = 0;
    // The clock step of the tick.
    virtual void update_clock() = 0;
    // Presents the frame drawn last and has the GUI thread draw the next one. may_defer: a tick
    // that finds the GUI thread busy is kept and drawn when it is done (media-server mode)
    // instead of being dropped.
    virtual tick_delivery post_frame_tick(bool may_defer) = 0;
};

class qel_timer {
public:
    explicit qel_timer(qel_timer_client& client);
    virtual ~qel_timer();

    // Arms one firing the interval after the point scheduled last (after now outside a firing).
    virtual bool Start(std::chrono::nanoseconds interval);
    // Cancels the armed firing and ends the timer thread.
    virtual void Stop();
    // One tick: runs on the timer thread, and once on the GUI thread at the end of start-up.
    virtual void Notify();

    // How many ticks were skipped because events were waiting.
    int64_t skipped_ticks() const { return skipped.load(); }
    // How many ticks were lost because the GUI thread had not yet taken the one before.
    int64_t dropped_ticks() const { return dropped.load(); }

    // How often the dropped-tick warning is said at most.
    static constexpr std::chrono::seconds dropped_warning_interval{10};

protected:
    // The clock of the dropped-tick warning; tests give their own.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

private:
    qel_timer_client& client;
    frame_interval interval;
    std::atomic<int64_t> skipped{0};
    std::atomic<int64_t> dropped{0};
    dropped_tick_warning dropped_warning{dropped_warning_interval};
    std::unique_ptr<platform::pacing_thread> thread;
};
