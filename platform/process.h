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

// Sets the calling thread's priority, given on the toolkit's scale 0..100 (50 normal), as a nice
// value relative to the thread's present one: each 5 below 50 is one step nicer (10 is 8 steps),
// each 5 above one step less nice. Returns false with errno set when the system refuses (raising
// needs privileges).
bool set_current_thread_priority(int priority);

// Processors this process may run on (its affinity), at least 1.
int usable_processor_count();

// Login name of the user running the process; "user" when none can be found.
std::string user_name();

}  // namespace platform
