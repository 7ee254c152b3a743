#include "shell/qel_timer.h"

#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <algorithm>
#include <cmath>

int read_framerate()
{
    singleton_ref<qel_config> config;
    return std::max(1, config->get_int("/performance/", "framerate", 25));
}

int frame_interval::next(int fps, double measured_fps)
{
    fps = std::max(1, fps);
    const double period = 1000.0 / fps;
    tick_fraction += std::fmod(period, 1.0);
    double next_period = period;
    if (tick_fraction >= 1.0) {
        tick_fraction -= 1.0;
        next_period = period + 1.0;
    }
    catch_up_ms = measured_fps < static_cast<double>(fps) ? 1 : 0;
    return static_cast<int>(std::floor(next_period)) - catch_up_ms;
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
        deferred = false;
        return true;
    }
    in_progress = false;
    return false;
}

qel_timer::qel_timer(qel_timer_client& timer_client)
    : client(timer_client), thread(std::make_unique<platform::pacing_thread>([this] { Notify(); }))
{
}

qel_timer::~qel_timer()
{
    Stop();
}

bool qel_timer::Start(int milliseconds, int catch_up_ms)
{
    thread->arm(static_cast<int64_t>(milliseconds) + catch_up_ms, catch_up_ms);
    return true;
}

void qel_timer::Stop()
{
    thread->stop();
}

void qel_timer::Notify()
{
    if (shutting_down.load() || !client.has_main_frame()) {
        return;
    }
    singleton_ref<qel_config> config;
    const int fps = read_framerate();
    const int next = interval.next(fps, client.measured_fps());
    Start(next, interval.catch_up());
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
    if (client.post_frame_tick(!vj_mode) == tick_delivery::dropped) {
        const int64_t count = ++dropped;
        log_printf("qel_timer::Notify quality warning: frame tick dropped, the frame before is still drawing %li "
                   "(%lld dropped)",
                   static_cast<long>(frame_time.load()), static_cast<long long>(count));
    }
}
