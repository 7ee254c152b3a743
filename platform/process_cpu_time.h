#pragma once
// Processor time used by the running process, from /proc/self/stat, the processor time of one
// thread, and a monotonic clock.

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// User plus system time of the running process in nanoseconds (all its threads, all processors);
// nothing when /proc cannot be read.
std::optional<uint64_t> process_cpu_time_ns();

// Nanoseconds of the monotonic clock.
uint64_t monotonic_time_ns();

// The processor time one thread has used, readable from any thread while that thread lives. A
// thread that waits (sleeps, blocks, or the whole process is stopped) uses none.
class thread_cpu_clock {
public:
    // No thread's: reads nothing.
    thread_cpu_clock() = default;
    // The calling thread's clock.
    static thread_cpu_clock of_calling_thread();
    // Nanoseconds of processor time; nothing when the clock cannot be read.
    std::optional<uint64_t> now_ns() const;

private:
    clockid_t id{};
    bool valid = false;
};

// User plus system time in clock ticks from one line of /proc/<pid>/stat; nothing when the line
// is malformed. The process name in parentheses may itself hold spaces and parentheses.
std::optional<uint64_t> parse_stat_cpu_ticks(const std::string& line);

}  // namespace platform
