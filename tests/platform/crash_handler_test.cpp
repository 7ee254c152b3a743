// A crash writes a report naming the fault and, when asked, starts the program again.

#include "platform/crash_handler.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <dirent.h>

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string only_report_in(const std::string& folder)
{
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind("crash-", 0) == 0) {
                found = folder + "/" + name;
            }
        }
        closedir(dir);
    }
    return found;
}

// Runs body in a child process with the crash handlers installed; returns the child's wait status.
template <class Body>
int crash_in_child(const platform::crash_settings& settings, Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        if (!platform::install_crash_handlers(settings)) {
            _exit(3);
        }
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(crash_handler, a_fault_writes_a_report_and_ends_with_the_signal)
{
    temp_folder folder("crash_handler_test");
    platform::crash_settings settings;
    settings.report_folder = folder.path() + "/reports";
    settings.title = "qel pm report [ 1918 ]";
    const int status = crash_in_child(settings, [] { std::raise(SIGSEGV); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string report = only_report_in(settings.report_folder);
    ASSERT_FALSE(report.empty());
    const std::string text = read_file(report);
    EXPECT_NE(text.find("qel pm report [ 1918 ]"), std::string::npos) << text;
    EXPECT_NE(text.find("fault: ACCESS_VIOLATION"), std::string::npos) << text;
    EXPECT_NE(text.find("stack of the faulting thread"), std::string::npos) << text;
}

// Functions a crash happens in, which the report must name. Kept out of line and apart, so each
// has a frame of its own.
__attribute__((noinline)) void write_through_a_null_pointer_here()
{
    volatile int* volatile target = nullptr;
    *target = 1;
}

__attribute__((noinline)) void call_through_a_null_function_pointer_here()
{
    void (*volatile target)() = nullptr;
    target();
    std::puts("");  // no tail call: this frame stays on the stack
}

__attribute__((noinline)) void abort_here()
{
    std::abort();
}

__attribute__((noinline)) void crash_below_a_caller_of_mine(void (*crash)())
{
    crash();
    std::puts("");
}

// The report names the function the fault happened in and its caller, in that order, from the
// faulting thread's own stack (not the handler's); the names helper adds the names right away,
// and the terminal is told where the report is.
TEST(crash_handler, the_report_names_the_functions_of_the_faulting_thread)
{
    struct row {
        const char* what;
        int signal_number;
        void (*crash)();
        const char* function;
    };
    const row rows[] = {
        {"a write through a null pointer", SIGSEGV, [] { crash_below_a_caller_of_mine(write_through_a_null_pointer_here); },
         "write_through_a_null_pointer_here()"},
        {"a call through a null function pointer", SIGSEGV,
         [] { crash_below_a_caller_of_mine(call_through_a_null_function_pointer_here); },
         "call_through_a_null_function_pointer_here()"},
        {"abort() on another thread", SIGABRT,
         [] { std::thread([] { crash_below_a_caller_of_mine(abort_here); }).join(); }, "abort_here()"},
    };
    for (const row& r : rows) {
        temp_folder folder("crash_handler_test");
        platform::crash_settings settings;
        settings.report_folder = folder.path();
        settings.names_helper = QEL_CRASH_NAMES_HELPER;
        const std::string terminal = folder.path() + "/terminal.txt";
        const int status = crash_in_child(settings, [&terminal, &r] {
            const int fd = open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            r.crash();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << r.what;
        EXPECT_EQ(WTERMSIG(status), r.signal_number) << r.what;
        const std::string report = only_report_in(folder.path());
        ASSERT_FALSE(report.empty()) << r.what;
        const std::string text = read_file(report);
        EXPECT_NE(text.find("(function names added after the crash)"), std::string::npos) << r.what << "\n" << text;
        const size_t crashed = text.find(r.function);
        const size_t caller = text.find("crash_below_a_caller_of_mine(void (*)())");
        EXPECT_NE(crashed, std::string::npos) << r.what << "\n" << text;
        EXPECT_LT(crashed, caller) << r.what << "\n" << text;
        EXPECT_EQ(text.find("on_fatal_signal"), std::string::npos) << "the handler's own frames: " << text;
        EXPECT_NE(read_file(terminal).find("Crash report: " + report + "\n"), std::string::npos) << read_file(terminal);
    }
}

// Without the helper (or when it could not run) the names are added at the next start; a report
// whose program file has changed since keeps its offsets only.
TEST(crash_handler, names_missing_from_a_report_are_added_later)
{
    temp_folder folder("crash_handler_test");
    platform::crash_settings settings;
    settings.report_folder = folder.path();
    crash_in_child(settings, [] { crash_below_a_caller_of_mine(write_through_a_null_pointer_here); });
    const std::string report = only_report_in(folder.path());
    ASSERT_FALSE(report.empty());
    EXPECT_NE(read_file(report).find(platform::names_to_be_added), std::string::npos);
    EXPECT_EQ(read_file(report).find("write_through_a_null_pointer_here"), std::string::npos);

    // A report of a program that has since been rebuilt (its file is another one now).
    std::string rebuilt = read_file(report);
    const size_t inode = rebuilt.find(" inode ");
    ASSERT_NE(inode, std::string::npos);
    rebuilt.insert(inode + 7, "9");
    const std::string other = folder.path() + "/crash-1-2.txt";
    std::ofstream(other) << rebuilt;

    EXPECT_EQ(platform::add_missing_function_names(folder.path()), 2);
    EXPECT_NE(read_file(report).find("write_through_a_null_pointer_here()"), std::string::npos) << read_file(report);
    EXPECT_EQ(read_file(other).find("write_through_a_null_pointer_here"), std::string::npos);
    EXPECT_NE(read_file(other).find("(the file changed since the crash)"), std::string::npos);
    EXPECT_EQ(platform::add_missing_function_names(folder.path()), 0) << "completed reports are left as they are";
}

TEST(crash_handler, the_watchdog_restarts_the_program_in_its_folder)
{
    temp_folder folder("crash_handler_test");
    const std::string script = folder.path() + "/restart.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\necho restarted > restarted.txt\n";
    }
    chmod(script.c_str(), 0755);
    platform::crash_settings settings;
    settings.report_folder = folder.path();
    settings.restart_program = script;
    settings.restart_folder = folder.path();
    const int status = crash_in_child(settings, [] { std::raise(SIGFPE); });
    ASSERT_TRUE(WIFSIGNALED(status));
    // The restarted script makes its file and then writes it: the test waits for the words.
    const std::string marker = folder.path() + "/restarted.txt";
    for (int i = 0; i < 200 && read_file(marker) != "restarted\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(read_file(marker), "restarted\n");
}

TEST(crash_handler, a_relative_restart_program_is_never_run)
{
    temp_folder folder("crash_handler_test");
    platform::crash_settings settings;
    settings.report_folder = folder.path();
    settings.restart_program = "restart.sh";  // would depend on the folder the crash happens in
    settings.restart_folder = folder.path();
    {
        std::ofstream out(folder.path() + "/restart.sh");
        out << "#!/bin/sh\necho restarted > restarted.txt\n";
    }
    chmod((folder.path() + "/restart.sh").c_str(), 0755);
    crash_in_child(settings, [] { std::raise(SIGSEGV); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(access((folder.path() + "/restarted.txt").c_str(), F_OK), 0);
}

TEST(crash_handler, library_aborts_and_breakpoints_are_reported_too)
{
    struct row {
        const char* what;
        int signal_number;
        const char* fault;
        void (*crash)();
    };
    const row rows[] = {
        {"abort() on a library's thread", SIGABRT, "fault: ABORT", [] { std::thread([] { std::abort(); }).join(); }},
        {"a breakpoint left in", SIGTRAP, "fault: BREAKPOINT", [] { std::raise(SIGTRAP); }},
    };
    for (const row& r : rows) {
        temp_folder folder("crash_handler_test");
        platform::crash_settings settings;
        settings.report_folder = folder.path();
        const int status = crash_in_child(settings, r.crash);
        ASSERT_TRUE(WIFSIGNALED(status)) << r.what;
        EXPECT_EQ(WTERMSIG(status), r.signal_number) << r.what;
        const std::string report = only_report_in(folder.path());
        ASSERT_FALSE(report.empty()) << r.what;
        EXPECT_NE(read_file(report).find(r.fault), std::string::npos) << r.what;
    }
}

TEST(crash_handler, a_fault_in_an_exit_handler_is_reported_on_a_stack_that_is_still_there)
{
    temp_folder folder("crash_handler_test");
    platform::crash_settings settings;
    settings.report_folder = folder.path();
    const int status = crash_in_child(settings, [] {
        // Exit handlers run after the main thread's own storage, its signal stack's memory with it.
        std::atexit([] {
            stack_t current{};
            if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) {
                _exit(4);
            }
            std::raise(SIGSEGV);
        });
        std::exit(0);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string report = only_report_in(folder.path());
    ASSERT_FALSE(report.empty());
    EXPECT_NE(read_file(report).find("fault: ACCESS_VIOLATION"), std::string::npos);
}

TEST(crash_handler, the_restarted_program_inherits_no_descriptor_of_the_crashed_one)
{
    temp_folder folder("crash_handler_test");
    const std::string lock = folder.path() + "/instance.lock";
    const std::string script = folder.path() + "/restart.sh";
    {
        // The restarted program takes the single-instance lock the crashed one held.
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "if flock -n " << lock << " true; then echo free; else echo taken; fi > lock.txt\n"
            << "touch done.txt\n";
    }
    chmod(script.c_str(), 0755);
    platform::crash_settings settings;
    settings.report_folder = folder.path();
    settings.restart_program = script;
    settings.restart_folder = folder.path();
    const std::string lock_file = lock;
    crash_in_child(settings, [&lock_file] {
        // Held the way a library might: a descriptor that survives exec.
        const int fd = open(lock_file.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            _exit(4);
        }
        std::raise(SIGSEGV);
    });
    const std::string result = folder.path() + "/done.txt";
    for (int i = 0; i < 400 && access(result.c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(read_file(folder.path() + "/lock.txt"), "free\n");
}

std::vector<std::string> reports_in(const std::string& folder)
{
    std::vector<std::string> texts;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind("crash-", 0) == 0) {
                texts.push_back(read_file(folder + "/" + name));
            }
        }
        closedir(dir);
    }
    return texts;
}

size_t count_with(const std::vector<std::string>& texts, const std::string& part)
{
    return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [&part](const std::string& text) {
        return text.find(part) != std::string::npos;
    }));
}

// A program that crashes at every start: the watchdog starts it again three times, then the
// fourth crash within the minute is reported and nothing more is started. What was loading at a
// crash is kept beside the reports for the next start.
TEST(crash_handler, a_crash_loop_ends_after_three_restarts_and_what_was_loading_is_remembered)
{
    temp_folder folder("crash_handler_test");
    const std::string script = folder.path() + "/restart.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\necho restarted >> restarts.txt\n";
    }
    chmod(script.c_str(), 0755);
    platform::crash_settings settings;
    settings.report_folder = folder.path() + "/reports";
    settings.restart_program = script;
    settings.restart_folder = folder.path();
    const std::string restarts = folder.path() + "/restarts.txt";
    auto restart_lines = [&restarts] {
        const std::string text = read_file(restarts);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    for (size_t crash = 1; crash <= 4; ++crash) {
        const int status = crash_in_child(settings, [crash] {
            if (crash == 2) {
                platform::set_crash_context("plug-in 4096 1700000000 /show/effects/broken.so");
            }
            std::raise(SIGSEGV);
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        // Each restart is there before the next crash, as a program's next start would be.
        for (int i = 0; i < 400 && restart_lines() < std::min<size_t>(crash, 3); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    const std::vector<std::string> reports = reports_in(settings.report_folder);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(count_with(reports, "restart: started again"), 3u);
    EXPECT_EQ(count_with(reports, "restart: not started, 4 crashes within 60 seconds"), 1u);
    EXPECT_EQ(restart_lines(), 3u);
    EXPECT_EQ(count_with(reports, "loading: plug-in 4096 1700000000 /show/effects/broken.so\n"), 1u);
    EXPECT_EQ(platform::loads_that_crashed(settings.report_folder),
              std::vector<std::string>{"plug-in 4096 1700000000 /show/effects/broken.so"});
    EXPECT_TRUE(platform::loads_that_crashed(folder.path()).empty());
}

TEST(crash_handler, long_report_folders_are_used_whole_or_refused)
{
    temp_folder folder("crash_handler_test");
    // A folder path of about 2,000 characters: reports go there, not to a folder cut short.
    std::string deep = folder.path();
    while (deep.size() < 2000) {
        deep += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    platform::crash_settings settings;
    settings.report_folder = deep + "/reports";
    crash_in_child(settings, [] { std::raise(SIGSEGV); });
    EXPECT_FALSE(only_report_in(settings.report_folder).empty());

    // Beyond the system's path limit nothing is installed.
    settings.report_folder = folder.path() + "/" + std::string(5000, 'x');
    EXPECT_FALSE(platform::install_crash_handlers(settings));
}

TEST(crash_handler, fault_names)
{
    EXPECT_STREQ(platform::fault_name(SIGSEGV, 0), "ACCESS_VIOLATION");
    EXPECT_STREQ(platform::fault_name(SIGFPE, FPE_INTDIV), "INT_DIVIDE_BY_ZERO");
    EXPECT_STREQ(platform::fault_name(SIGFPE, FPE_FLTOVF), "FLT_OVERFLOW");
    EXPECT_STREQ(platform::fault_name(SIGILL, ILL_PRVOPC), "PRIV_INSTRUCTION");
    EXPECT_STREQ(platform::fault_name(SIGBUS, BUS_ADRALN), "DATATYPE_MISALIGNMENT");
}

}  // namespace
