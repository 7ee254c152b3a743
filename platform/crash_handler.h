#pragma once
// Fatal-signal handling: on a crash, write a short report file and, when asked, start the program
// again, unless it crashed too often in a short time (a crash at every start would otherwise
// restart it without end). Handlers run on an alternate signal stack, which every thread sets up
// for itself with prepare_thread_for_crash_reports().
//
// The report holds the faulting thread's stack, unwound from the state the signal interrupted:
// each frame's address with the file it lies in and its offset there. A handler may call only
// async-signal-safe functions, so the function names are added after the fact from the files
// (add_function_names): by the names helper, which the handler starts and waits for, or at the
// next start. The handler prints where the report is on the standard error stream.

#include <string>
#include <vector>

namespace platform {

struct crash_settings {
    // Folder the report files go to (created when missing).
    std::string report_folder;
    // Program to start after a crash; empty for no restart. Must be an absolute path: it is run
    // directly, never through a shell, once the crashed process has ended, with none of its
    // descriptors but the standard three.
    std::string restart_program;
    // Working folder of the restarted program.
    std::string restart_folder;
    // A line written at the top of every report (program and build).
    std::string title;
    // Program that adds the function names to a report, run with the report's path once it is
    // written (absolute path; empty: none, the names wait for add_missing_function_names). The
    // handler waits for it at most names_helper_wait_ms.
    std::string names_helper;
    int names_helper_wait_ms = 10000;
    // The restart stops once a crash is the restart_limit + 1-th within restart_window_seconds
    // (counted from the reports in report_folder): the crash is reported, nothing is started.
    int restart_limit = 3;
    int restart_window_seconds = 60;
};

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP (the last two also
// come from libraries: assertions, aborts, breakpoints left in). Returns false, installing nothing,
// when a setting is too long to keep (longer than the system's path limit) or the handlers could
// not be installed.
bool install_crash_handlers(const crash_settings& settings);

// Sets up the alternate signal stack of the calling thread; it is switched off again, at the latest,
// when the thread's own storage ends.
bool prepare_thread_for_crash_reports();
// Switches the calling thread's alternate signal stack off again; a worker thread calls it before
// it ends, while the stack's memory is still there.
void release_thread_crash_stack();

// The name a fault of the given signal and code carries in reports (e.g. "ACCESS_VIOLATION").
const char* fault_name(int signal_number, int signal_code);

// The report file the last crash wrote (for tests that cause crashes in a child process).
std::string last_report_path();

// The text in a report whose frames still wait for their function names.
constexpr const char* names_to_be_added = "(function names: to be added)";
// Adds the function names to the frames of the report (written under a temporary name and renamed
// into place). A frame whose file changed since the crash, or names no function there, keeps its
// file and offset only. False when the report cannot be read or written.
bool add_function_names(const std::string& report_path);
// Adds the names to every report in the folder that still waits for them (a crash whose names
// helper did not run); returns how many it completed.
int add_missing_function_names(const std::string& report_folder);

// What the program is loading now, for the report of a crash during it (a plug-in's file, say):
// one line of text, cut at 4096 characters. A crash while it is set writes the line into the
// report and appends it to the file loads_at_crash_file in the report folder, so that the next
// start can leave it out. Cleared by an empty text. Any thread; the last one set counts.
void set_crash_context(const std::string& text);
constexpr const char* loads_at_crash_file = "loads-at-crash.txt";
// The report folder the handlers were installed with; empty before.
std::string crash_report_folder();
// The lines of loads_at_crash_file in the folder: what crashed the program while it loaded.
std::vector<std::string> loads_that_crashed(const std::string& report_folder);

}  // namespace platform
