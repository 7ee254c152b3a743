#pragma once
// Processor time used by the running process, from /proc/self/stat, and a monotonic clock.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// User plus system time of the running process in nanoseconds (all its threads, all processors);
// nothing when /proc cannot be read.
std::optional<uint64_t> process_cpu_time_ns();

// Nanoseconds of the monotonic clock.
uint64_t monotonic_time_ns();

// User plus system time in clock ticks from one line of /proc/<pid>/stat; nothing when the line
// is malformed. The process name in parentheses may itself hold spaces and parentheses.
std::optional<uint64_t> parse_stat_cpu_ticks(const std::string& line);

}  // namespace platform
