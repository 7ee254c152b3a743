#include "platform/crash_handler.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

// Everything the handler needs is prepared outside it: a signal handler may only use
// async-signal-safe calls.
// Long enough for any path the system accepts; settings that do not fit are refused at installation
// rather than cut short.
constexpr size_t path_capacity = 4096;
char report_folder[path_capacity];
// The folder, "/crash-", two numbers of up to 20 digits, "-" and ".txt".
char report_path[path_capacity + 64];
char restart_program[path_capacity];
char restart_folder[path_capacity];
char title[256];
bool restart_wanted = false;
// The report folder and "/" + loads_at_crash_file.
char loads_path[path_capacity + 64];

// Times of the crashes reported shortly before this run started, read at installation.
constexpr size_t max_recent_crashes = 64;
time_t recent_crashes[max_recent_crashes];
size_t recent_crash_count = 0;
int restart_limit = 3;
int restart_window_seconds = 60;

// What is being loaded now. The handler reads the length, then that many bytes.
char crash_context[path_capacity + 1];
std::atomic<size_t> crash_context_length{0};
std::mutex crash_context_lock;

// The calling thread's alternate signal stack. It is switched off before its memory goes, also when
// the thread ends without release_thread_crash_stack(): the main thread's thread-locals end in
// exit() before the static destructors and exit handlers run, and a fault there must not find a
// signal stack in freed memory.
struct thread_crash_stack {
    std::vector<char> memory;
    bool ready = false;

    void release()
    {
        if (!ready) {
            return;
        }
        stack_t stack{};
        stack.ss_flags = SS_DISABLE;
        ::sigaltstack(&stack, nullptr);
        ready = false;
    }
    ~thread_crash_stack() { release(); }
};
thread_local thread_crash_stack crash_stack;

void write_text(int fd, const char* text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// Formats a non-negative number without the formatted-output functions (they are not safe in a
// signal handler). out must hold 24 characters.
void format_number(unsigned long value, char* out)
{
    char digits[24];
    int pos = 0;
    do {
        digits[pos++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && pos < 23);
    for (int i = 0; i < pos; ++i) {
        out[i] = digits[pos - 1 - i];
    }
    out[pos] = '\0';
}

void write_number(int fd, unsigned long value)
{
    char out[24];
    format_number(value, out);
    write_text(fd, out);
}

void fill_report_path(pid_t pid, time_t now)
{
    // report_folder + "/crash-<time>-<pid>.txt", assembled by hand.
    std::size_t used = 0;
    auto append = [&](const char* part) {
        while (*part && used + 1 < sizeof(report_path)) {
            report_path[used++] = *part++;
        }
        report_path[used] = '\0';
    };
    auto append_number = [&](unsigned long value) {
        char out[24];
        format_number(value, out);
        append(out);
    };
    append(report_folder);
    append("/crash-");
    append_number(static_cast<unsigned long>(now));
    append("-");
    append_number(static_cast<unsigned long>(pid));
    append(".txt");
}

void pause_ms(long milliseconds)
{
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    ::nanosleep(&pause, nullptr);
}

// Closes every descriptor above the standard three. A descriptor the new program inherited would
// keep what it refers to (the single-instance lock above all) alive in the wrong process.
void close_inherited_descriptors()
{
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0) {
        return;
    }
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : 65536;
    for (rlim_t fd = 3; fd < last; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

// The restarted program's side of the fork, in the crash handler: only async-signal-safe calls.
// It lets go of everything the crashed process had open, waits until that process is gone (so its
// single-instance lock is free), then runs the program in its folder.
[[noreturn]] void start_again(pid_t crashed)
{
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    close_inherited_descriptors();
    // Once the crashed process has ended, this one belongs to another parent. A process that takes
    // very long to end (writing a core file) is not waited for beyond a minute; the new program
    // then finds the lock taken and says so.
    for (int waited = 0; ::getppid() == crashed && waited < 60000; waited += 20) {
        pause_ms(20);
    }
    if (restart_folder[0] != '\0' && ::chdir(restart_folder) != 0) {
        ::_exit(127);
    }
    char* const argv[] = {restart_program, nullptr};
    ::execv(restart_program, argv);
    ::_exit(127);
}

// Crashes within the restart window up to now, this one included.
int crashes_in_window(time_t now)
{
    int count = 1;
    for (size_t i = 0; i < recent_crash_count; ++i) {
        if (recent_crashes[i] <= now && now - recent_crashes[i] <= restart_window_seconds) {
            ++count;
        }
    }
    return count;
}

void on_fatal_signal(int signal_number, siginfo_t* info, void*)
{
    const pid_t pid = ::getpid();
    const time_t now = ::time(nullptr);
    const int crashes = crashes_in_window(now);
    const bool restart = restart_wanted && crashes <= restart_limit;
    const size_t context_length = crash_context_length.load(std::memory_order_acquire);
    if (context_length > 0) {
        const int loads = ::open(loads_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (loads >= 0) {
            (void)!::write(loads, crash_context, context_length);
            write_text(loads, "\n");
            ::close(loads);
        }
    }
    fill_report_path(pid, now);
    const int fd = ::open(report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        write_text(fd, title);
        write_text(fd, "\nfault: ");
        write_text(fd, fault_name(signal_number, info ? info->si_code : 0));
        write_text(fd, "\nsignal: ");
        write_number(fd, static_cast<unsigned long>(signal_number));
        write_text(fd, "\nprocess: ");
        write_number(fd, static_cast<unsigned long>(pid));
        write_text(fd, "\ntime: ");
        write_number(fd, static_cast<unsigned long>(now));
        if (context_length > 0) {
            write_text(fd, "\nloading: ");
            (void)!::write(fd, crash_context, context_length);
        }
        if (restart) {
            write_text(fd, "\nrestart: started again");
        } else if (restart_wanted) {
            write_text(fd, "\nrestart: not started, ");
            write_number(fd, static_cast<unsigned long>(crashes));
            write_text(fd, " crashes within ");
            write_number(fd, static_cast<unsigned long>(restart_window_seconds));
            write_text(fd, " seconds");
        }
        write_text(fd, "\nstack:\n");
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }

    if (restart) {
        const pid_t child = ::fork();
        if (child == 0) {
            start_again(pid);
        }
    } else if (restart_wanted) {
        write_text(2, "The program crashed ");
        write_number(2, static_cast<unsigned long>(crashes));
        write_text(2, " times within ");
        write_number(2, static_cast<unsigned long>(restart_window_seconds));
        write_text(2, " seconds; the watchdog does not start it again. Reports: ");
        write_text(2, report_folder);
        write_text(2, "\n");
    }

    // Let the default action end the process (and leave a core when the system keeps them).
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// False, copying nothing, when the value does not fit.
bool copy_setting(char* target, size_t size, const std::string& value)
{
    if (value.size() >= size) {
        return false;
    }
    std::memcpy(target, value.c_str(), value.size() + 1);
    return true;
}

// The times in the names of the reports ("crash-<time>-<pid>.txt") written within the restart
// window before now, the newest max_recent_crashes of them.
void read_recent_crashes()
{
    recent_crash_count = 0;
    DIR* folder = ::opendir(report_folder);
    if (!folder) {
        return;
    }
    const time_t now = ::time(nullptr);
    std::vector<time_t> times;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "crash-", 6) != 0) {
            continue;
        }
        char* end = nullptr;
        const long long when = std::strtoll(name + 6, &end, 10);
        if (end && *end == '-' && when <= now && now - when <= restart_window_seconds) {
            times.push_back(static_cast<time_t>(when));
        }
    }
    ::closedir(folder);
    std::sort(times.rbegin(), times.rend());
    for (time_t when : times) {
        if (recent_crash_count == max_recent_crashes) {
            break;
        }
        recent_crashes[recent_crash_count++] = when;
    }
}

}  // namespace

const char* fault_name(int signal_number, int signal_code)
{
    switch (signal_number) {
    case SIGSEGV:
        return "ACCESS_VIOLATION";
    case SIGBUS:
        return signal_code == BUS_ADRALN ? "DATATYPE_MISALIGNMENT" : "IN_PAGE_ERROR";
    case SIGILL:
        return signal_code == ILL_PRVOPC ? "PRIV_INSTRUCTION" : "ILLEGAL_INSTRUCTION";
    case SIGTRAP:
        return "BREAKPOINT";
    case SIGFPE:
        switch (signal_code) {
        case FPE_INTDIV:
            return "INT_DIVIDE_BY_ZERO";
        case FPE_INTOVF:
            return "INT_OVERFLOW";
        case FPE_FLTDIV:
            return "FLT_DIVIDE_BY_ZERO";
        case FPE_FLTOVF:
            return "FLT_OVERFLOW";
        case FPE_FLTUND:
            return "FLT_UNDERFLOW";
        case FPE_FLTRES:
            return "FLT_INEXACT_RESULT";
        case FPE_FLTINV:
            return "FLT_INVALID_OPERATION";
        case FPE_FLTSUB:
            return "ARRAY_BOUNDS_EXCEEDED";
        default:
            return "FLT_INVALID_OPERATION";
        }
    case SIGABRT:
        return "ABORT";
    default:
        return "Unknown OS Exception";
    }
}

bool prepare_thread_for_crash_reports()
{
    if (crash_stack.ready) {
        return true;
    }
    const size_t size = 64 * 1024;
    crash_stack.memory.resize(size);
    stack_t stack{};
    stack.ss_sp = crash_stack.memory.data();
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) {
        return false;
    }
    crash_stack.ready = true;
    return true;
}

void release_thread_crash_stack()
{
    crash_stack.release();
}

bool install_crash_handlers(const crash_settings& settings)
{
    const bool restart = !settings.restart_program.empty() && settings.restart_program[0] == '/';
    const std::string folder = settings.report_folder.empty() ? "." : settings.report_folder;
    if (!copy_setting(report_folder, sizeof(report_folder), folder) ||
        !copy_setting(title, sizeof(title), settings.title) ||
        !copy_setting(restart_program, sizeof(restart_program), restart ? settings.restart_program : "") ||
        !copy_setting(restart_folder, sizeof(restart_folder), settings.restart_folder) ||
        !copy_setting(loads_path, sizeof(loads_path), folder + "/" + loads_at_crash_file)) {
        return false;
    }
    restart_wanted = restart;
    restart_limit = std::max(settings.restart_limit, 0);
    restart_window_seconds = std::max(settings.restart_window_seconds, 0);
    ::mkdir(report_folder, 0755);
    read_recent_crashes();

    // backtrace() loads its unwinder on first use; do that now, not inside a handler.
    void* warm[2];
    ::backtrace(warm, 2);

    if (!prepare_thread_for_crash_reports()) {
        return false;
    }
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) {
        if (::sigaction(signal_number, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

std::string last_report_path()
{
    return report_path;
}

void set_crash_context(const std::string& text)
{
    std::lock_guard<std::mutex> guard(crash_context_lock);
    crash_context_length.store(0, std::memory_order_release);
    size_t length = std::min(text.size(), sizeof(crash_context) - 1);
    // One line: it ends at the first line break.
    const size_t line_end = text.find_first_of("\r\n");
    length = std::min(length, line_end == std::string::npos ? length : line_end);
    std::memcpy(crash_context, text.data(), length);
    crash_context[length] = '\0';
    crash_context_length.store(length, std::memory_order_release);
}

std::string crash_report_folder()
{
    return report_folder;
}

std::vector<std::string> loads_that_crashed(const std::string& folder)
{
    std::vector<std::string> lines;
    if (folder.empty()) {
        return lines;
    }
    std::ifstream in(folder + "/" + loads_at_crash_file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace platform
