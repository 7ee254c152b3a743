#pragma once
// Where code below the shell sends its log lines. The shell's log points it at itself when it is
// linked in; programs without the shell (the capture filter inside a capture program) leave it
// unset, and the lines go nowhere.

namespace platform {

enum class log_level { status, error };
using log_sink_function = void (*)(log_level level, const char* text);

void set_log_sink(log_sink_function sink);
void log_line(log_level level, const char* text);

}  // namespace platform
