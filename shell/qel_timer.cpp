/*
 * Each firing of the pacing thread runs Notify, which re-arms the timer and then skips the tick or
 * posts it through the client. The client's answer feeds the drop counter and the rate-limited
 * warning. frame_tick_gate keeps its state under its own mutex and decides whether an offered tick
 * is queued, deferred or dropped.
 */
#include "shell/qel_timer.h"

#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <algorithm>

int read_framerate()
{
    singleton_ref<qel_config> config;
    return std::max(1, config->get_int("/performance/", "framerate", 25));
}

std::chrono::nanoseconds frame_interval::next(int fps)
{
    fps = std::max(1, fps);
    constexpr int64_t second = 1000000000;
    int64_t interval = second / fps;
    // At 60 fps the interval is 16666666 ns with remainder 40. The carry runs 40, 80 (less 60 is
    // 20), 60 (less 60 is 0), so three ticks last 16666666, 16666667 and 16666667 ns, exactly 50
    // ms.
    carry += second % fps;
    if (carry >= fps) {
        carry -= fps;
        ++interval;
    }
    return std::chrono::nanoseconds(interval);
}

tick_delivery frame_tick_gate::offer(bool may_defer)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!in_progress) {
        in_progress = true;
        return tick_delivery::queued;
    }
    if (may_defer && !deferred) {
        deferred = true;
        return tick_delivery::deferred;
    }
    return tick_delivery::dropped;
}

bool frame_tick_gate::finish()
{
    std::lock_guard<std::mutex> guard(lock);
    if (deferred) {
        // in_progress stays true: the deferred tick takes over the slot, so an offer made
        // meanwhile cannot be queued beside it.
        deferred = false;
        return true;
    }
    in_progress = false;
    return false;
}

bool dropped_tick_warning::tick(std::chrono::steady_clock::time_point now, bool dropped, int64_t frame_time,
                                line& due)
{
    if (dropped) {
        ++pending;
        latest_frame_time = frame_time;
    }
    // said lets the first drop through at once, since said_at holds no real time until a line has
    // been given.
    if (pending == 0 || (said && now - said_at < interval)) {
        return false;
    }
    due = line{pending, latest_frame_time};
    pending = 0;
    said = true;
    said_at = now;
    return true;
}

qel_timer::qel_timer(qel_timer_client& timer_client)
    : client(timer_client), thread(std::make_unique<platform::pacing_thread>([this] { Notify(); }))
{
}

qel_timer::~qel_timer()
{
    Stop();
}

bool qel_timer::Start(std::chrono::nanoseconds interval)
{
    thread->arm(interval);
    return true;
}

void qel_timer::Stop()
{
    thread->stop();
}

void qel_timer::Notify()
{
    // Returning before Start leaves the timer unarmed, so the chain of ticks ends here.
    if (shutting_down.load() || !client.has_main_frame()) {
        return;
    }
    singleton_ref<qel_config> config;
    const int fps = read_framerate();
    // Re-arming comes before the returns below, so a missing canvas or a skipped tick does not
    // stop later ticks.
    Start(interval.next(fps));
    if (!client.has_main_canvas()) {
        return;
    }
    const bool vj_mode = config->get_int("/performance/", "perf_vj_or_mediaserver_mode", 0) == 0;
    if (vj_mode && client.events_waiting()) {
        ++skipped;
        log_printf("qel_timer::Notify quality warning: updates skipped %li", static_cast<long>(frame_time.load()));
        return;
    }
    client.update_clock();
    const bool lost = client.post_frame_tick(!vj_mode) == tick_delivery::dropped;
    if (lost) {
        ++dropped;
    }
    dropped_tick_warning::line due{};
    if (dropped_warning.tick(now(), lost, frame_time.load(), due)) {
        log_printf("qel_timer::Notify quality warning: frame tick dropped, the frame before is still drawing %li "
                   "(%lld dropped since the last warning, %lld in all)",
                   static_cast<long>(due.frame_time), static_cast<long long>(due.count),
                   static_cast<long long>(dropped.load()));
    }
}
