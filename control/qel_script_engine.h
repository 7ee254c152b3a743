#pragma once
// The script engine: the one JavaScript runtime of the program, on the GUI thread. Each mapping
// line with a script gets a global object of its own (lines never share one), the script console
// one more; each global offers the script interface (control/script_interface.h).
//
// The runtime is made when the first script or console line needs it (start-up costs tens of
// milliseconds) and finished when the last IO device goes. Every call into a script runs under a
// time budget of the script's own processor time (what the program does for it does not count,
// nor a loaded or paused machine): a watchdog thread interrupts a call that computes longer
// ("time_budget_ms" under "/io/javascript/", default 20), or that holds the program for 50
// budgets of wall-clock time (at least a second) without finishing; and the runtime's heap has a
// ceiling ("heap_limit_mb", default 64). A script stopped by either is a runaway: it is reported,
// in the log too, and its global is dropped, so its memory comes back and it runs no more; the
// frame loop goes on. Scripts run for what comes from outside (shell/outside_cause.h): nothing
// they set off waits for a person.
//
// Errors are printed to the script console as "A Javascript error occurred in Script <name>,
// line <n>:" with the message, after a separator line, and the console is shown; failed calls and
// evaluations of mapping-line scripts, and runaway console lines, are also logged as errors of the
// program naming the script and line.
// GUI thread only.

#include "dialogs/qel_jsconsole.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct JSContext;

class qel_script_engine {
public:
    // The engine, made on first use; null during shutdown or when the runtime cannot start (which
    // is logged once).
    static qel_script_engine* get();
    // The engine when it exists, without making one.
    static qel_script_engine* existing();
    // Drops every script and finishes the runtime; the next get() makes a new one.
    static void finish();

    ~qel_script_engine();
    qel_script_engine(const qel_script_engine&) = delete;
    qel_script_engine& operator=(const qel_script_engine&) = delete;

    // Which of the three functions a script's evaluation defined.
    struct script_functions {
        bool evaluated = false;
        bool on_trigger = false;
        bool on_repeat = false;
        bool on_always = false;
    };
    // Makes a global for the script and evaluates its text there once, with the name as its file
    // name and line numbers from 1. A handle greater than 0 names the script from now on (also
    // when its evaluation failed, which has been reported); 0 when no global could be made or the
    // evaluation ran away.
    int open_script(const std::string& name, const std::string& text, script_functions& found);
    // Drops the script's global; nothing for a handle that names none.
    void close_script(int handle);
    bool is_open(int handle) const;

    enum class call_outcome {
        missing,   // no such script or function: nothing ran
        returned,  // ran and returned, not asking to repeat
        repeat,    // returned an integer above 0 or a number held as floating point
        failed,    // threw or failed; reported
        runaway,   // ran past its budget or out of memory; reported, and the script is closed
    };
    // Calls the function of the script's global with no argument or with the number (passed as a
    // floating-point number).
    call_outcome call(int handle, const char* function, const double* argument = nullptr);
    // Lets the runtime collect garbage if it wants to.
    void collect_if_wanted();

    // Runs a line typed into the script console in the console's own global: its value, unless
    // undefined, and its errors are printed there.
    void run_console_line(const std::string& line);

    std::chrono::milliseconds time_budget() const;
    uint32_t heap_limit_bytes() const;

    // For the script interface's functions: ends the running script without a catchable
    // exception (as a wrong argument count does) and keeps the reason, with the script's line,
    // for the report. Returns false, the result the function returns.
    static bool stop_script(JSContext* cx, const std::string& reason);

    // The engine's own state, which holds the runtime's types.
    struct state;

private:
    qel_script_engine();
    call_outcome report_failure(const std::string& name, bool console_line);

    std::unique_ptr<state> self;
};

class qel_script_watchdog;

// Around the program's own work inside a script function (a widget taking its value, the console
// window, a device's output): a script's time budget counts its own time only, so a script that
// starts a clip or prints the first line is not taken for a runaway. Arguments are read before,
// as they may run the script's own code.
class qel_script_program_time {
public:
    explicit qel_script_program_time(JSContext* cx);
    ~qel_script_program_time();
    qel_script_program_time(const qel_script_program_time&) = delete;
    qel_script_program_time& operator=(const qel_script_program_time&) = delete;

private:
    qel_script_watchdog* watchdog = nullptr;
};

// Hands the lines typed into the script console to the engine (made when needed).
class qel_script_console_runner : public qel_console_line_runner {
public:
    void run_console_line(const std::string& line) override;
};
