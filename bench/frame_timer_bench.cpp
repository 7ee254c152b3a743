// Frame pacing: runs the frame timer for thirty seconds at a frame rate and, beside it in the same
// run, a reference: a bare thread sleeping to absolute deadlines (clock_nanosleep). For both it
// reports the error of the tick intervals against the nominal 1000/fps: the mean (in ms and in
// percent), the 95th percentile of (interval - nominal) and of its size, and the worst interval
// (the reference's figures carry the prefix ref_). The program's aims: mean within 0.02%, 95th
// percentile of the size at most 0.1 ms.
//
//   frame_timer_bench [--benchmark_filter=...]   (ORVELLA_TIMER_SECONDS sets the run length)

#include "shell/qel_config.h"
#include "shell/qel_timer.h"
#include "widgets/qel_widgetregistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Stands in for the main canvas: the tick clock and the frame-time ring behave as in the program.
class timing_client : public qel_timer_client {
public:
    bool has_main_frame() override { return true; }
    bool has_main_canvas() override { return true; }
    bool events_waiting() override { return false; }
    void update_clock() override {}
    tick_delivery post_frame_tick(bool) override
    {
        const auto now = clock_type::now();
        registry.record_frame_time(std::chrono::duration_cast<std::chrono::milliseconds>(now - origin).count());
        std::lock_guard<std::mutex> guard(lock);
        ticks.push_back(now);
        return tick_delivery::queued;
    }

    std::vector<clock_type::time_point> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return ticks;
    }

private:
    qel_widgetregistry registry;
    const clock_type::time_point origin = clock_type::now();
    std::mutex lock;
    std::vector<clock_type::time_point> ticks;
};

// The reference: absolute deadlines, the remainder of 1e9 / fps carried, nothing else.
std::vector<clock_type::time_point> deadline_loop(int fps, std::chrono::seconds length)
{
    std::vector<clock_type::time_point> ticks;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long period = 1000000000L / fps;
    const long remainder = 1000000000L % fps;
    long carry = 0;
    const auto end = clock_type::now() + length;
    while (clock_type::now() < end) {
        next.tv_nsec += period;
        carry += remainder;
        if (carry >= fps) {
            carry -= fps;
            ++next.tv_nsec;
        }
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        ticks.push_back(clock_type::now());
    }
    return ticks;
}

void report(benchmark::State& state, const std::string& prefix, double nominal, const std::vector<double>& intervals)
{
    std::vector<double> errors;
    std::vector<double> sizes;
    for (double interval : intervals) {
        errors.push_back(interval - nominal);
        sizes.push_back(std::abs(interval - nominal));
    }
    std::sort(errors.begin(), errors.end());
    std::sort(sizes.begin(), sizes.end());
    const auto p95 = [](const std::vector<double>& sorted) { return sorted[static_cast<size_t>(0.95 * (sorted.size() - 1))]; };
    const double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / intervals.size();
    state.counters[prefix + "mean_ms"] = mean;
    state.counters[prefix + "mean_error_pct"] = 100.0 * (mean - nominal) / nominal;
    state.counters[prefix + "p95_error_ms"] = p95(errors);
    state.counters[prefix + "p95_abs_error_ms"] = p95(sizes);
    state.counters[prefix + "worst_ms"] = *std::max_element(intervals.begin(), intervals.end());
    state.counters[prefix + "ticks"] = static_cast<double>(intervals.size() + 1);
}

std::vector<double> intervals_of(const std::vector<clock_type::time_point>& ticks)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < ticks.size(); ++i) {
        intervals.push_back(std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    }
    return intervals;
}

void BM_FrameTimer(benchmark::State& state)
{
    const int fps = static_cast<int>(state.range(0));
    char folder_template[] = "/tmp/orvella-bench-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    const std::string previous = get_current_dir_name();
    if (!folder || chdir(folder) != 0) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        singleton_ref<qel_config> config;
        config->set_int("/performance/", "framerate", fps);
    }
    const char* length_text = std::getenv("ORVELLA_TIMER_SECONDS");
    const std::chrono::seconds length(length_text && std::atoi(length_text) > 0 ? std::atoi(length_text) : 30);
    std::vector<double> intervals;
    std::vector<double> reference;
    for (auto _ : state) {
        singleton_ref<qel_config> config;  // held for the run, as the program does
        timing_client client;
        {
            qel_timer timer(client);
            std::vector<clock_type::time_point> reference_ticks;
            std::thread beside([&] { reference_ticks = deadline_loop(fps, length); });
            timer.Notify();
            beside.join();
            timer.Stop();
            reference = intervals_of(reference_ticks);
        }
        intervals = intervals_of(client.take());
    }
    if (chdir(previous.c_str()) != 0) {
        state.SkipWithError("cannot return to the working folder");
    }
    std::string remove = std::string("rm -rf ") + folder;
    if (std::system(remove.c_str()) != 0) {
        state.SkipWithError("cannot remove the temporary folder");
    }
    if (intervals.empty()) {
        state.SkipWithError("no ticks");
        return;
    }
    if (reference.empty()) {
        state.SkipWithError("no reference ticks");
        return;
    }
    const double nominal = 1000.0 / fps;
    state.counters["nominal_ms"] = nominal;
    report(state, "", nominal, intervals);
    report(state, "ref_", nominal, reference);
}

}  // namespace

BENCHMARK(BM_FrameTimer)->Arg(25)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
