#include "platform/crash_handler.h"

#include "platform/elf_symbols.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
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
char names_helper[path_capacity];
int names_helper_wait_ms = 10000;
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

void write_hex(int fd, unsigned long value, int min_digits = 1)
{
    char out[24];
    int pos = 0;
    do {
        out[pos++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while ((value != 0 || pos < min_digits) && pos < 16);
    char text[24] = {'0', 'x'};
    for (int i = 0; i < pos; ++i) {
        text[2 + i] = out[pos - 1 - i];
    }
    text[2 + pos] = '\0';
    write_text(fd, text);
}

// The process's mappings (/proc/self/maps), read in the handler with plain system calls: which
// file an address lies in, and whether code or readable data is there.
char maps_text[1 << 20];
size_t maps_length = 0;

void read_maps()
{
    maps_length = 0;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    while (maps_length + 1 < sizeof(maps_text)) {
        const ssize_t got = ::read(fd, maps_text + maps_length, sizeof(maps_text) - 1 - maps_length);
        if (got <= 0) {
            break;
        }
        maps_length += static_cast<size_t>(got);
    }
    ::close(fd);
    maps_text[maps_length] = '\0';
}

struct mapping {
    unsigned long start = 0;
    unsigned long end = 0;
    bool readable = false;
    bool executable = false;
    unsigned long inode = 0;
    const char* path = nullptr;  // into maps_text; ends at the line's end
    size_t path_length = 0;
};

unsigned long parse_hex(const char*& at, const char* end)
{
    unsigned long value = 0;
    for (; at < end; ++at) {
        const char c = *at;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    return value;
}

const char* skip_field(const char* at, const char* end)
{
    while (at < end && *at != ' ') {
        ++at;
    }
    while (at < end && *at == ' ') {
        ++at;
    }
    return at;
}

// Reads the line at at ("start-end perms offset dev inode path"); returns the next line.
const char* parse_mapping(const char* at, mapping& out)
{
    const char* end = at;
    while (*end && *end != '\n') {
        ++end;
    }
    out = mapping{};
    out.start = parse_hex(at, end);
    if (at < end && *at == '-') {
        ++at;
    }
    out.end = parse_hex(at, end);
    at = skip_field(at, end);
    out.readable = at < end && *at == 'r';
    out.executable = end - at > 2 && at[2] == 'x';
    at = skip_field(at, end);  // offset
    at = skip_field(at, end);  // device
    at = skip_field(at, end);
    while (at < end && *at >= '0' && *at <= '9') {
        out.inode = out.inode * 10 + static_cast<unsigned long>(*at - '0');
        ++at;
    }
    while (at < end && *at == ' ') {
        ++at;
    }
    out.path = at;
    out.path_length = static_cast<size_t>(end - at);
    return *end ? end + 1 : end;
}

bool find_mapping(unsigned long address, mapping& out)
{
    const char* at = maps_text;
    while (*at) {
        at = parse_mapping(at, out);
        if (address >= out.start && address < out.end) {
            return true;
        }
    }
    return false;
}

// Where the file of the mapping is loaded: the start of its first mapping.
unsigned long load_address(const mapping& of)
{
    const char* at = maps_text;
    mapping line;
    while (*at) {
        at = parse_mapping(at, line);
        if (line.path_length == of.path_length && line.inode == of.inode &&
            std::memcmp(line.path, of.path, of.path_length) == 0) {
            return line.start;
        }
    }
    return of.start;
}

bool is_code(unsigned long address)
{
    mapping found;
    return find_mapping(address, found) && found.executable;
}

// One frame: "#n 0xaddress +0xoffset inode n /file", or a note where no file holds the address.
void write_frame(int fd, int number, unsigned long address)
{
    write_text(fd, "#");
    write_number(fd, static_cast<unsigned long>(number));
    write_text(fd, " ");
    write_hex(fd, address, 12);
    mapping found;
    if (!find_mapping(address, found) || !found.executable) {
        write_text(fd, " (no code at this address)\n");
        return;
    }
    if (found.path_length == 0 || found.path[0] != '/') {
        write_text(fd, " in ");
        (void)!::write(fd, found.path_length > 0 ? found.path : "anonymous memory",
                       found.path_length > 0 ? found.path_length : 16);
        write_text(fd, "\n");
        return;
    }
    write_text(fd, " +");
    write_hex(fd, address - load_address(found));
    write_text(fd, " inode ");
    write_number(fd, found.inode);
    write_text(fd, " ");
    (void)!::write(fd, found.path, found.path_length);
    write_text(fd, "\n");
}

// The stack of the thread the signal interrupted. The unwinder, run in the handler, passes through
// the signal's frame into the interrupted code, whose registers the signal context holds. A call
// through a bad pointer leaves no code at the interrupted address for the unwinder to go on from;
// its caller's return address is then at the stack pointer, and the context is made to look as if
// that call had returned (and is put back afterwards).
#if defined(__x86_64__)
void get_registers(const ucontext_t& state, unsigned long& pc, unsigned long& sp)
{
    pc = static_cast<unsigned long>(state.uc_mcontext.gregs[REG_RIP]);
    sp = static_cast<unsigned long>(state.uc_mcontext.gregs[REG_RSP]);
}
void set_registers(ucontext_t& state, unsigned long pc, unsigned long sp)
{
    state.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(pc);
    state.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(sp);
}
#else
void get_registers(const ucontext_t&, unsigned long& pc, unsigned long& sp)
{
    pc = 0;
    sp = 0;
}
void set_registers(ucontext_t&, unsigned long, unsigned long) {}
#endif

void write_stack(int fd, void* context)
{
    read_maps();
#if defined(__x86_64__)
    auto* state = static_cast<ucontext_t*>(context);
#else
    // Elsewhere the stack is followed from the handler only.
    ucontext_t* state = nullptr;
    (void)context;
#endif
    unsigned long pc = 0;
    unsigned long sp = 0;
    if (state) {
        get_registers(*state, pc, sp);
    }
    write_text(fd, "\nstack of the faulting thread ");
    write_text(fd, names_to_be_added);
    write_text(fd, ":\n");

    int number = 0;
    unsigned long resume = pc;
    mapping stack_area;
    if (state && !is_code(pc) && find_mapping(sp, stack_area) && stack_area.readable && sp + 8 <= stack_area.end) {
        const unsigned long caller = *reinterpret_cast<const unsigned long*>(sp);
        if (is_code(caller)) {
            write_frame(fd, number++, pc);
            resume = caller;
            set_registers(*state, caller, sp + 8);
        }
    }
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    if (state) {
        set_registers(*state, pc, sp);
    }
    int first = -1;
    for (int i = 0; i < count && state; ++i) {
        if (reinterpret_cast<unsigned long>(frames[i]) == resume) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        // The unwinder did not get past the signal: the interrupted address, then what it saw.
        if (state && number == 0) {
            write_frame(fd, number++, pc);
        }
        write_text(fd, "(the stack could not be followed past the signal; the handler's own frames:)\n");
        first = 0;
    }
    for (int i = first; i < count; ++i) {
        write_frame(fd, number++, reinterpret_cast<unsigned long>(frames[i]));
    }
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

// Runs the names helper on the report and waits for it, at most names_helper_wait_ms. A plain
// fork system call: the C library's fork runs handlers that take locks the crashed code may hold.
void run_names_helper()
{
    if (names_helper[0] == '\0') {
        return;
    }
    const long child = ::syscall(SYS_fork);
    if (child == 0) {
        close_inherited_descriptors();
        char* const argv[] = {names_helper, report_path, nullptr};
        ::execv(names_helper, argv);
        ::_exit(127);
    }
    if (child < 0) {
        return;
    }
    for (int waited = 0; waited < names_helper_wait_ms; waited += 20) {
        int status = 0;
        if (::waitpid(static_cast<pid_t>(child), &status, WNOHANG) != 0) {
            return;
        }
        pause_ms(20);
    }
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* context)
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
        if (info && (signal_number == SIGSEGV || signal_number == SIGBUS) && info->si_code > 0) {
            write_text(fd, "\naddress: ");
            write_hex(fd, reinterpret_cast<unsigned long>(info->si_addr));
        }
        write_text(fd, "\nprocess: ");
        write_number(fd, static_cast<unsigned long>(pid));
        write_text(fd, "\nthread: ");
        write_number(fd, static_cast<unsigned long>(::syscall(SYS_gettid)));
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
        write_stack(fd, context);
        ::close(fd);
        run_names_helper();
        write_text(2, "The program crashed (");
        write_text(2, fault_name(signal_number, info ? info->si_code : 0));
        write_text(2, "). Crash report: ");
        write_text(2, report_path);
        write_text(2, "\n");
    } else {
        write_text(2, "The program crashed; no report could be written in ");
        write_text(2, report_folder);
        write_text(2, "\n");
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
    const bool helper = !settings.names_helper.empty() && settings.names_helper[0] == '/';
    if (!copy_setting(names_helper, sizeof(names_helper), helper ? settings.names_helper : "")) {
        return false;
    }
    names_helper_wait_ms = std::max(settings.names_helper_wait_ms, 0);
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

namespace {

// A frame line as the handler writes it: "#n 0xaddress +0xoffset inode n /file".
struct frame_line {
    int number = 0;
    uint64_t address = 0;
    uint64_t offset = 0;
    unsigned long inode = 0;
    std::string file;
};

bool parse_frame_line(const std::string& line, frame_line& out)
{
    char* end = nullptr;
    if (line.size() < 2 || line[0] != '#') {
        return false;
    }
    out.number = static_cast<int>(std::strtol(line.c_str() + 1, &end, 10));
    if (std::strncmp(end, " 0x", 3) != 0) {
        return false;
    }
    out.address = std::strtoull(end + 1, &end, 16);
    if (std::strncmp(end, " +0x", 4) != 0) {
        return false;
    }
    out.offset = std::strtoull(end + 2, &end, 16);
    if (std::strncmp(end, " inode ", 7) != 0) {
        return false;
    }
    out.inode = std::strtoul(end + 7, &end, 10);
    if (*end != ' ' || end[1] != '/') {
        return false;
    }
    out.file = end + 1;
    return true;
}

}  // namespace

bool add_function_names(const std::string& report)
{
    std::ifstream in(report);
    if (!in) {
        return false;
    }
    std::vector<std::string> lines;
    bool waiting = false;
    for (std::string line; std::getline(in, line);) {
        waiting = waiting || line.find(names_to_be_added) != std::string::npos;
        lines.push_back(line);
    }
    in.close();
    if (!waiting) {
        return true;
    }
    std::map<std::string, std::unique_ptr<elf_symbols>> files;
    bool first_frame = true;
    for (std::string& line : lines) {
        const size_t marker = line.find(names_to_be_added);
        if (marker != std::string::npos) {
            line.replace(marker, std::strlen(names_to_be_added), "(function names added after the crash)");
            continue;
        }
        frame_line frame;
        if (line.empty() || line[0] != '#') {
            continue;
        }
        const bool exact = first_frame;
        first_frame = false;
        if (!parse_frame_line(line, frame)) {
            continue;
        }
        struct stat info {};
        if (::stat(frame.file.c_str(), &info) != 0 || info.st_ino != frame.inode) {
            line += "  (the file changed since the crash)";
            continue;
        }
        std::unique_ptr<elf_symbols>& symbols = files[frame.file];
        if (!symbols) {
            symbols = std::make_unique<elf_symbols>(frame.file);
        }
        // A return address lies after its call: the call is what names the frame.
        const uint64_t at = symbols->fixed_addresses() ? frame.address : frame.offset;
        std::string name = symbols->function_at(exact || at == 0 ? at : at - 1);
        if (name.empty()) {
            name = "??";  // a function the file does not name (a library's internal one)
        }
        char address[32];
        std::snprintf(address, sizeof address, "0x%012llx", static_cast<unsigned long long>(frame.address));
        char offset[32];
        std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(frame.offset));
        line = "#" + std::to_string(frame.number) + " " + address + " " + name + " (" + frame.file + " " + offset + ")";
    }
    const std::string temporary = report + ".naming";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), report.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int add_missing_function_names(const std::string& folder)
{
    int completed = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return 0;
    }
    std::vector<std::string> reports;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("crash-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
            reports.push_back(folder + "/" + name);
        }
    }
    ::closedir(dir);
    for (const std::string& report : reports) {
        std::ifstream in(report);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find(names_to_be_added) != std::string::npos && add_function_names(report)) {
            ++completed;
        }
    }
    return completed;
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
