/*
 * Supplies the job list's shared helpers: names for quality and state numbers, locked adding and
 * copying of jobs, and the arithmetic that turns a movie's dimensions into an estimate and then
 * into display text.
 */
#include "framepress/qelse_job.h"

#include "platform/process.h"

#include <cstdio>

const char* qelse_quality_name(int quality)
{
    // Indexed by the enum's value, so the order here must follow qelse_quality.
    static const char* const names[qelse_quality_count] = {"Fast", "Quality", "High Quality", "Ultra Quality"};
    return quality >= 0 && quality < qelse_quality_count ? names[quality] : "";
}

const char* qelse_state_name(int state)
{
    static const char* const names[qelse_state_count] = {"Waiting", "Running", "Trans To Wait",
                                                         "Disabled", "Ready",   "Error"};
    return state >= 0 && state < qelse_state_count ? names[state] : "";
}

void qelse_joblist::add(const std::vector<std::string>& paths)
{
    // Held for the whole batch, so another holder of the lock sees either none or all of these
    // paths.
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const std::string& path : paths) {
        qelse_job job;
        job.path = path;
        jobs.push_back(job);
    }
}

std::vector<qelse_job> qelse_joblist::copy()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The copy is complete before the guard unlocks, so the caller can read it without the lock.
    return jobs;
}

int64_t qelse_quality_speed(int quality)
{
    switch (quality) {
    case qelse_quality_quality:
        return 1152000;
    case qelse_quality_high:
        return 236307;
    case qelse_quality_ultra:
        return 102400;
    // Fast and unknown modes share this speed, which keeps the estimate's divisor nonzero.
    default:
        return 5242880;
    }
}

int64_t qelse_estimate_ms(int64_t width, int64_t height, int64_t frames, int quality)
{
    if (width <= 0 || height <= 0 || frames <= 0) {
        return 0;
    }
    // Dividing first drops part seconds: 640 x 360 x 300 at Fast gives 13, so 13,000 ms; work
    // under a second gives 0.
    return width * height * frames / qelse_quality_speed(quality) * 1000;
}

std::string qelse_format_time_span(int64_t milliseconds)
{
    const int64_t seconds = milliseconds > 0 ? milliseconds / 1000 : 0;
    char text[64];
    // Days are not wrapped: 90,061 seconds gives "1:01:01:01".
    std::snprintf(text, sizeof text, "%lld:%02d:%02d:%02d", static_cast<long long>(seconds / 86400),
                  static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}

int qelse_processor_count()
{
    return platform::usable_processor_count();
}
