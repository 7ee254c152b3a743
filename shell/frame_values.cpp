/*
 * Defines the values the frame loop shares between threads, and counts the suspender objects that
 * hold the loop still.
 */
#include "shell/frame_values.h"

#include <wx/thread.h>

std::atomic<int64_t> frame_time{0};
std::atomic<double> frame_time_real{0.0};
std::atomic<int64_t> drawn_frame_count{0};
std::atomic<int> canvas_width{0};
std::atomic<int> canvas_height{0};
std::atomic<int64_t> last_pointer_time{0};
// Below the first frame number, so at the start no frame counts as having drawn a moving picture.
std::atomic<int64_t> moving_picture_frame{-1};
std::atomic<int> refresh_period{25};
std::atomic<bool> shutting_down{false};
std::atomic<bool> termination_requested{false};
std::atomic<bool> starting_up{false};
bool previous_run_crashed = false;
std::string crash_marker_path;

namespace {
// Only the GUI thread changes it; other threads read it.
std::atomic<int> suspend_holders{0};
}

bool frameloop_is_suspended()
{
    return suspend_holders.load(std::memory_order_acquire) > 0;
}

// The thread test is kept in counted, so the destructor lowers the count only if this constructor
// raised it.
qel_frameloop_suspender::qel_frameloop_suspender() : counted(wxThread::IsMain())
{
    if (counted) {
        suspend_holders.fetch_add(1, std::memory_order_acq_rel);
    }
}

qel_frameloop_suspender::~qel_frameloop_suspender()
{
    if (counted) {
        suspend_holders.fetch_sub(1, std::memory_order_acq_rel);
    }
}
