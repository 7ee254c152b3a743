/*
 * Reads processor time from two sources: the tick counters in /proc/self/stat for the whole
 * process, and a POSIX clock for a single thread. Both are converted to nanoseconds, and a reading
 * that fails comes back as an empty optional rather than as zero.
 */
#include "platform/process_cpu_time.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

std::optional<uint64_t> parse_stat_cpu_ticks(const std::string& line)
{
    // Fields after the name: 3 state, 4 ppid, ... 14 utime, 15 stime.
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    // The text after the name starts at field 3, so field n lands at index n - 3: utime at 11 and
    // stime at 12. Thirteen fields are therefore enough.
    std::istringstream rest(line.substr(name_end + 1));
    std::vector<std::string> fields;
    std::string field;
    while (fields.size() < 13 && rest >> field) {
        fields.push_back(field);
    }
    if (fields.size() < 13) {
        return std::nullopt;
    }
    uint64_t total = 0;
    for (size_t index : {size_t(11), size_t(12)}) {
        const std::string& text = fields[index];
        // strtoull would accept a sign or stop at a stray letter, so anything but digits is
        // rejected first.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        // strtoull reports overflow through errno and does not clear it on success, so an old
        // error must not linger.
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno != 0) {
            return std::nullopt;
        }
        total += value;
    }
    return total;
}

std::optional<uint64_t> process_cpu_time_ns()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return std::nullopt;
    }
    const std::optional<uint64_t> ticks = parse_stat_cpu_ticks(line);
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    if (!ticks || ticks_per_second <= 0) {
        return std::nullopt;
    }
    // At 100 ticks per second one tick is 10000000 ns, so 250 ticks give 2.5 seconds. Dividing
    // first keeps the product small, and is exact when the rate divides a billion.
    return *ticks * (1000000000ull / static_cast<uint64_t>(ticks_per_second));
}

uint64_t monotonic_time_ns()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

thread_cpu_clock thread_cpu_clock::of_calling_thread()
{
    thread_cpu_clock clock;
    // The id names this particular thread, so a copy of the object read elsewhere still reports
    // the thread that made it.
    clock.valid = ::pthread_getcpuclockid(::pthread_self(), &clock.id) == 0;
    return clock;
}

std::optional<uint64_t> thread_cpu_clock::now_ns() const
{
    timespec now {};
    // valid is tested first because a default id of zero is a real clock on Linux, the wall clock,
    // and would give a plausible but wrong reading.
    if (!valid || ::clock_gettime(id, &now) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace platform
