/*
 * Turns successive readings of processor time and a monotonic clock into a percentage. Each call
 * takes one reading from the source and measures it against the baseline kept from an earlier
 * call. Callers of one meter share that baseline, so each successful call shortens the interval
 * the next one measures.
 */
#include "shell/cpu_usage.h"

#include "platform/process_cpu_time.h"

#include <limits>

namespace {

std::optional<CCpuUsage::sample> sample_running_process()
{
    const std::optional<uint64_t> used = platform::process_cpu_time_ns();
    if (!used) {
        return std::nullopt;
    }
    return CCpuUsage::sample{*used, platform::monotonic_time_ns()};
}

}  // namespace

CCpuUsage::CCpuUsage() : source(sample_running_process) {}

CCpuUsage::CCpuUsage(sample_source source_) : source(std::move(source_)) {}

std::optional<int> CCpuUsage::get_cpu_usage()
{
    // Calling an empty std::function would throw, so a meter without a source reports unknown.
    const std::optional<sample> now = source ? source() : std::nullopt;
    if (!now) {
        return std::nullopt;
    }
    if (first_call) {
        first_call = false;
        last_value = now->process_time_ns;
        last_time = now->clock_ns;
        return 0;
    }
    if (now->clock_ns <= last_time) {
        // No time has passed since the last reading: nothing to measure against yet.
        return std::nullopt;
    }
    // Subtracted as doubles, so a smaller new reading goes negative instead of wrapping round. 300
    // ms used in 200 ms gives 150.
    const double used = static_cast<double>(now->process_time_ns) - static_cast<double>(last_value);
    const double elapsed = static_cast<double>(now->clock_ns - last_time);
    last_value = now->process_time_ns;
    last_time = now->clock_ns;
    const double percent = used / elapsed * 100.0;
    if (percent <= 0.0) {
        return 0;
    }
    // Converting a double beyond the range of int is undefined, hence the cap.
    if (percent >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(percent);
}

CCpuUsage& CCpuUsage::process()
{
    static CCpuUsage meter;
    return meter;
}

std::string cpu_usage_text(const std::optional<int>& percent)
{
    return percent ? std::to_string(*percent) : std::string("unknown");
}
