#include "shell/qel_logwindow.h"

#include <wx/frame.h>
#include <wx/thread.h>
#include <wx/time.h>

#include <atomic>

namespace {
std::atomic<qel_logwindow*> the_log_window{nullptr};
constexpr int flush_limit = 999;
}

qel_logwindow::qel_logwindow(wxFrame* parent, const wxString& title)
    : wxLogWindow(parent, title, false, true)
{
    if (wxFrame* frame = GetFrame()) {
        frame->SetSize(50, 50, 600, 400);
    }
    the_log_window.store(this);
}

qel_logwindow::~qel_logwindow()
{
    qel_logwindow* expected = this;
    the_log_window.compare_exchange_strong(expected, nullptr);
}

qel_logwindow* qel_logwindow::active()
{
    return the_log_window.load();
}

void qel_logwindow::show(wxLogLevel level, const wxString& text, int64_t time_stamp_ms)
{
    // The toolkit formats the line's time from the milliseconds; the seconds field is kept for
    // targets that still read it.
    wxLogRecordInfo info;
    info.timestampMS = time_stamp_ms;
    info.timestamp = static_cast<time_t>(time_stamp_ms / 1000);
    info.threadId = wxThread::GetCurrentId();
    DoLogRecord(level, text, info);
}

void qel_logwindow::hook(wxLogLevel level, const wxString& text, int64_t time_stamp_ms)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (wxThread::IsMain()) {
        show(level, text, time_stamp_ms);
    } else if (flushed_count <= flush_limit) {
        pending.push_back(entry{level, text, time_stamp_ms});
    }
    // Once the stop line was shown, what other threads log is discarded at once, so the queue
    // cannot grow for the rest of the run.
}

void qel_logwindow::flush()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    while (!pending.empty()) {
        const int n = flushed_count++;
        if (n < flush_limit) {
            entry front = pending.front();
            pending.pop_front();
            show(front.level, front.text, front.time_stamp_ms);
        } else if (n == flush_limit) {
            // The stop line takes this entry's place; the entry and everything after it go.
            flushed_count = 1001;
            pending.clear();
            show(wxLOG_Status, wxString::Format("--- last entry, stop logging after %i entries", 1000),
                 wxGetUTCTimeMillis().GetValue());
            return;
        } else {
            pending.clear();
            return;
        }
    }
}

int qel_logwindow::flushed() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return flushed_count;
}

size_t qel_logwindow::pending_count() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return pending.size();
}
