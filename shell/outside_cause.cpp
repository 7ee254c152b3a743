/*
 * Tracks per thread whether the running code was caused from outside, and limits how many log
 * lines such code may produce. Reports and notes share one ration and one unseen counter for the
 * whole process. A report is first counted, then put to the ration under the lock, and the logging
 * itself happens after the lock is released.
 */
#include "shell/outside_cause.h"

#include "shell/log.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

thread_local const char* current_source = nullptr;

std::mutex ration_lock;
outside_report_ration ration;
std::atomic<uint64_t> unseen{0};

int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void tell_unlogged(uint64_t count)
{
    if (count > 0) {
        log_printf("Error: %llu more reports from outside in one second were not logged",
                   static_cast<unsigned long long>(count));
    }
}

// Counts the line for the mark and logs it, rationed.
void log_rationed(const wxString& line)
{
    // Counted before the ration decides, so the mark also covers lines that are not logged.
    unseen.fetch_add(1, std::memory_order_relaxed);
    uint64_t untold = 0;
    bool logged = false;
    {
        std::lock_guard<std::mutex> guard(ration_lock);
        logged = ration.take(steady_ms(), untold);
    }
    tell_unlogged(untold);
    if (logged) {
        log_string(line);
    }
}

}  // namespace

// Only the pointer is kept, so the source text must outlive the scope. Scopes have to end in
// reverse order of their start, since each one restores what it found.
outside_cause::outside_cause(const char* source) : previous(current_source)
{
    current_source = source ? source : "outside";
}

outside_cause::~outside_cause()
{
    current_source = previous;
}

bool outside_cause::active()
{
    return current_source != nullptr;
}

const char* outside_cause::source()
{
    return current_source ? current_source : "";
}

bool outside_report_ration::take(int64_t now_ms, uint64_t& untold)
{
    // Flushing must come before the window restarts, because it judges the old window_start. With
    // 13 reports in one second ten are logged and three counted; the first report of a later
    // second gets untold = 3.
    untold = flush(now_ms);
    if (!started || now_ms - window_start >= 1000 || now_ms < window_start) {
        started = true;
        window_start = now_ms;
        lines = 0;
    }
    if (lines < lines_per_second) {
        ++lines;
        return true;
    }
    ++unlogged;
    return false;
}

uint64_t outside_report_ration::flush(int64_t now_ms)
{
    // A time before window_start also counts as the second being over, so a count cannot get
    // stuck.
    if (unlogged == 0 || (now_ms - window_start < 1000 && now_ms >= window_start)) {
        return 0;
    }
    const uint64_t count = unlogged;
    unlogged = 0;
    return count;
}

void log_outside_report(const wxString& text)
{
    const wxString source = wxString::FromUTF8(outside_cause::source());
    log_rationed("Error: " + text + (source.empty() ? wxString() : " (from " + source + ")"));
}

void log_outside_note(const wxString& text)
{
    log_rationed(text);
}

void flush_outside_reports()
{
    uint64_t untold = 0;
    {
        std::lock_guard<std::mutex> guard(ration_lock);
        untold = ration.flush(steady_ms());
    }
    tell_unlogged(untold);
}

uint64_t unseen_outside_reports()
{
    return unseen.load(std::memory_order_relaxed);
}

void outside_reports_seen()
{
    unseen.store(0, std::memory_order_relaxed);
}

void forget_outside_reports()
{
    std::lock_guard<std::mutex> guard(ration_lock);
    ration = outside_report_ration();
    unseen.store(0, std::memory_order_relaxed);
}
