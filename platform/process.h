#pragma once
// Facts about the running process.

#include <string>

namespace platform {

// Full path of the running program file (from /proc/self/exe); empty when unknown.
std::string executable_path();

// True when a tracer (debugger) is attached to this process.
bool debugger_attached();

// Raises the scheduling priority of the process a little ("above normal").
// Returns false with errno set when the system refuses.
bool raise_process_priority();

// Login name of the user running the process; "user" when none can be found.
std::string user_name();

}  // namespace platform
