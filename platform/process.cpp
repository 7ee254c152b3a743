#include "platform/process.h"

#include <fstream>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

namespace platform {

std::string executable_path()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // A name that fills the buffer may have been cut short: unknown rather than wrong.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(length));
}

bool debugger_attached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            return std::atoi(line.c_str() + 10) != 0;
        }
    }
    return false;
}

bool raise_process_priority()
{
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, 0);
    if (current == -1 && errno != 0) {
        return false;
    }
    // Above normal: one step nicer than where we are, as far as the system lets us.
    return ::setpriority(PRIO_PROCESS, 0, current - 5) == 0;
}

bool set_current_thread_priority(int priority)
{
    errno = 0;
    // For PRIO_PROCESS and 0 Linux reads and sets the calling thread's own nice value.
    const int current = ::getpriority(PRIO_PROCESS, 0);
    if (current == -1 && errno != 0) {
        return false;
    }
    const int wanted = std::clamp(current + (50 - priority) / 5, -20, 19);
    return ::setpriority(PRIO_PROCESS, 0, wanted) == 0;
}

int usable_processor_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

std::string user_name()
{
    if (const passwd* entry = ::getpwuid(::geteuid())) {
        if (entry->pw_name && *entry->pw_name) {
            return entry->pw_name;
        }
    }
    if (const char* name = std::getenv("USER")) {
        if (*name) {
            return name;
        }
    }
    return "user";
}

}  // namespace platform
