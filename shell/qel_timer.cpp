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
    int result = static_cast<int>(std::floor(next_period));
    if (measured_fps < static_cast<double>(fps)) {
        result -= 1;
    }
    return result;
}

qel_timer::qel_timer(qel_timer_client& timer_client)
    : client(timer_client), thread(std::make_unique<platform::pacing_thread>([this] { Notify(); }))
{
}

qel_timer::~qel_timer()
{
    Stop();
}

bool qel_timer::Start(int milliseconds)
{
    thread->arm(milliseconds);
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
    const int fps = std::max(1, config->get_int("/performance/", "framerate", 25));
    Start(interval.next(fps, client.measured_fps()));
    if (!client.has_main_canvas()) {
        return;
    }
    if (config->get_int("/performance/", "perf_vj_or_mediaserver_mode", 0) == 0 && client.events_waiting()) {
        ++skipped;
        log_printf("qel_timer::Notify quality warning: updates skipped %li", static_cast<long>(frame_time.load()));
        return;
    }
    client.update_clock();
    client.post_frame_tick();
}
