#include "shell/log.h"

#include "shell/frame_values.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "shell/qel_logwindow.h"

#include "platform/log_sink.h"

#include <wx/log.h>
#include <wx/thread.h>
#include <wx/time.h>

#include <cstdarg>
#include <exception>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

void dispatch(wxLogLevel level, const wxString& text)
{
    const int64_t now = wxGetUTCTimeMillis().GetValue();
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::fprintf(stderr, "%s%s\n", level == wxLOG_Error ? "Error: " : "", utf8.data() ? utf8.data() : "");
    // Logging switched off (a wxLogNull on this thread) or a level above the toolkit's log level
    // drops the message, as for every other toolkit log call.
    if (!wxLog::IsLevelEnabled(level, wxLOG_COMPONENT)) {
        return;
    }
    if (qel_logwindow* window = qel_logwindow::active()) {
        window->hook(level, text, now);
        return;
    }
    // Before the log window exists the toolkit's default target gets the message.
    wxLogRecordInfo info;
    info.timestampMS = now;
    info.timestamp = static_cast<time_t>(now / 1000);
    info.threadId = wxThread::GetCurrentId();
    wxLog::OnLog(level, text, info);
}

void forward_platform_line(platform::log_level level, const char* text)
{
    if (level == platform::log_level::error) {
        report_error(wxString::FromUTF8(text));
    } else {
        log_string(wxString::FromUTF8(text));
    }
}

// The small layers below the shell log here wherever the shell's log is part of the program.
const bool platform_lines_forwarded = (platform::set_log_sink(&forward_platform_line), true);

}  // namespace

void log_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> buffer(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) {
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
    }
    va_end(args);
    dispatch(wxLOG_Status, wxString::FromUTF8(buffer.data()));
}

void log_string(const wxString& text)
{
    dispatch(wxLOG_Status, text);
}

void report_error(const wxString& text)
{
    singleton_ref<qel_config> config;
    if (config->get_int("/stability/", "loglevel", 1) == 0 || config->get_bool("/windows/misc/", "kiosk_mode", false)) {
        return;
    }
    // Caused from outside: a line in the log, never a box that would hold the frames until someone
    // answers it; the boxes' ration is left to what the operator does by hand.
    if (outside_cause::active()) {
        log_outside_report(text);
        return;
    }
    const int repeats = config->get_int("/stability/", "lasterrcount", 0);
    const int reported = config->get_int("/stability/", "allerrcount", 0);
    const wxString last = config->get_string("/stability/", "lasterror", "noerror");
    const int next_repeats = text == last ? repeats + 1 : 0;

    // Every report reaches the log; only the boxes are rationed. A report that shows no box is
    // logged as a line of its own, marked as an error.
    bool boxed = false;
    if (text != last || repeats <= 3) {
        wxString shown = text;
        if (next_repeats == 4) {
            shown += " (last message repeated more than 4 times)";
        }
        if (reported < 10) {
            qel_frameloop_suspender suspend;
            dispatch(wxLOG_Error, shown);
            boxed = true;
        } else if (reported == 10) {
            qel_frameloop_suspender suspend;
            dispatch(wxLOG_Error, shown + " " + " / reported 10 errors, stop reporting now");
            boxed = true;
        }
    }
    if (!boxed) {
        dispatch(wxLOG_Status, "Error: " + text);
    }
    config->set_string("/stability/", "lasterror", text);
    config->set_int("/stability/", "lasterrcount", next_repeats);
    config->set_int("/stability/", "allerrcount", reported + 1);
}

bool run_reporting_errors(const char* step_name, void (*step)())
{
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        report_error(wxString::Format("%s failed: %s", step_name, error.what()));
    } catch (const char* text) {
        report_error(wxString::Format("%s failed: %s", step_name, text));
    } catch (...) {
        report_error(wxString::Format("%s failed", step_name));
    }
    return false;
}

void log_to_logwindow(const wxString& text)
{
    qel_logwindow* window = qel_logwindow::active();
    if (!window) {
        return;
    }
    int configured = 0;
    {
        singleton_ref<qel_config> config;
        configured = config->get_int("/stability/", "loglevel", 1);
    }
    if (configured == 0) {
        return;
    }
    const wxString prefix = "loglevel";
    if (!text.StartsWith(prefix)) {
        return;
    }
    if (text.length() <= prefix.length() || !wxIsdigit(text[prefix.length()])) {
        log_string("ERROR: malformed loglevel");
        return;
    }
    const int level = static_cast<int>(text[prefix.length()].GetValue() - '0');
    if (level > 2) {
        log_string(wxString::Format("ERROR: out-of-range loglevel %d", level));
        return;
    }
    if (configured >= level + 1) {
        window->hook(wxLOG_Status, text.Mid(prefix.length() + 1), wxGetUTCTimeMillis().GetValue());
    }
    if (level == 0 && wxThread::IsMain()) {
        window->Show(true);
    }
}
