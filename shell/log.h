#pragma once
// Log lines and rationed error reports. Any thread may call these; what worker threads log is
// queued by the log window and shown once per frame on the GUI thread.

#include <wx/string.h>

// Formats like printf and logs the result at the status level.
void log_printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void log_string(const wxString& text);

// Rationed error report: one text shows its box at most five times in a row, at most ten reports a
// run show one; a report past those is still logged as a status line "Error: <text>". Every report
// is counted in the configuration. A report caused from outside (shell/outside_cause.h) shows no
// box and is not counted: it is logged as a line, rationed, and marked in the main window.
void report_error(const wxString& text);

// Runs one step of the per-frame work: an exception it throws is reported through report_error
// with the step's name, and the caller goes on. Returns false when the step threw.
bool run_reporting_errors(const char* step_name, void (*step)());

// A remote log text of the form "loglevel" + digit + message, shown when the configured level allows.
void log_to_logwindow(const wxString& text);
