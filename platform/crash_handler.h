#pragma once
// Fatal-signal handling: on a crash, write a short report file and, when asked, start the program
// again. Handlers run on an alternate signal stack, which every thread sets up for itself with
// prepare_thread_for_crash_reports().

#include <string>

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

}  // namespace platform
