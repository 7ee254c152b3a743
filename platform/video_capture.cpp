/*
 * Hands callers the installed capture backend or else a system one built on first need, keeps the
 * opener for registered filters, and converts between 100-ns frame times and whole rates.
 */
#include "platform/video_capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

std::mutex backend_lock;
video_capture_backend* installed = nullptr;
std::atomic<capture_filter_opener*> filter_opener{nullptr};

}  // namespace

int32_t frames_per_second(int64_t average_frame_time)
{
    if (average_frame_time <= 0) {
        return 25;
    }
    const double rate = std::round(1e7 / static_cast<double>(average_frame_time));
    // A time of 30000000 rounds to rate 0 and gives 1; a time of 1 is cut to 1000000, which fits
    // the cast.
    return rate < 1.0 ? 1 : static_cast<int32_t>(std::min(rate, 1e6));
}

int64_t average_frame_time_of(int32_t rate)
{
    if (rate < 1) {
        return 0;
    }
    return static_cast<int64_t>(std::llround(1e7 / rate));
}

video_capture_backend& current_video_capture_backend()
{
    std::lock_guard<std::mutex> guard(backend_lock);
    if (installed) {
        return *installed;
    }
    // Built once and kept, so its settings survive while another backend is installed.
    static std::unique_ptr<video_capture_backend> system = make_system_video_capture_backend();
    return *system;
}

void install_video_capture_backend(video_capture_backend* backend)
{
    std::lock_guard<std::mutex> guard(backend_lock);
    installed = backend;
}

void install_capture_filter_opener(capture_filter_opener* opener)
{
    filter_opener.store(opener);
}

capture_filter_opener* installed_capture_filter_opener()
{
    return filter_opener.load();
}

}  // namespace platform
