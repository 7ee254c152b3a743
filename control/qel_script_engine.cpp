/*
 * Runs one script call at a time in a single SpiderMonkey context. An entry point enters the
 * script's realm, arms the watchdog through a call_guard, evaluates or calls, and on failure hands
 * over to report_failure, which tells a plain failure from a runaway. The watchdog merely requests
 * an interrupt; the interrupt callback then ends the script without an exception and leaves notes
 * in the shared state. Those notes outlive the guard and must be read before the next guard clears
 * them. Scripts are known outside by integer handles, and a runaway loses its global.
 */
#include "control/qel_script_engine.h"

#include "control/script_interface.h"
#include "control/script_watchdog.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"

#include <js/CompilationAndEvaluation.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <jsapi.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

constexpr const char* script_settings_path = "/io/javascript/";
// The console's text before an error report: two empty lines around a rule.
const char* const script_error_separator =
    "\n\n    -------------------------------------------------------    \n\n";
// Room for the engine's own recursion checks on the GUI thread's stack.
constexpr size_t script_stack_quota = 1024 * 1024;

// Null until get() succeeds, and again after finish().
std::unique_ptr<qel_script_engine> engine_instance;
// Nothing clears this flag: after one failed start get() returns null at once, without a new
// attempt or a second log line.
bool engine_failed = false;
// Outlives the engine on purpose: JS_Init may run once per process, so a get() after finish()
// makes a new context but does not initialise again.
bool runtime_initialised = false;

// The context has to be destroyed before JS_ShutDown, hence the order. When the engine has already
// been finished, the first step does nothing.
void finish_runtime_at_exit()
{
    qel_script_engine::finish();
    JS_ShutDown();
}

}  // namespace

// Reached in two ways: through self in the engine's methods, and through the context's private
// pointer where a JSContext is all there is, as in the interrupt callback, stop_script and
// qel_script_program_time.
struct qel_script_engine::state {
    // Stays null when the constructor fails; get() then discards the engine, so methods of an
    // engine it handed out use this without a check.
    JSContext* cx = nullptr;
    std::unique_ptr<qel_script_watchdog> watchdog;
    std::chrono::milliseconds budget{20};
    // In bytes: 64 << 20 is 67108864. The constructor replaces this and the budget with the
    // configured values.
    uint32_t heap_limit = 64u << 20;

    struct script {
        std::string name;
        // The persistent root keeps the global, and what it refers to, alive between calls. It
        // must be gone before the context is destroyed.
        std::unique_ptr<JS::PersistentRootedObject> global;
    };
    std::map<int, script> scripts;
    // Counts up from 1 and is not reused within one engine, so 0 is free to mean "no script" and
    // the handle of a closed script finds nothing.
    int next_handle = 1;
    // Made by the first console line and dropped when a console line runs away.
    std::unique_ptr<JS::PersistentRootedObject> console_global;

    // What ended the last call when no exception says it: the watchdog, or a function of the
    // interface that stopped the script (with its reason); and the script's line then.
    bool interrupted = false;
    // The watchdog's running_for() at the first interrupt, kept for the report's text.
    std::chrono::milliseconds interrupted_after{0};
    // Stopped by the wall-clock bound (it waited), not by its processor time.
    bool interrupted_waiting = false;
    // Empty means that no interface function stopped the script.
    std::string stop_reason;
    unsigned stop_line = 0;

    // A call into a script: armed watchdog, clean notes.
    class call_guard {
    public:
        // The notes are cleared before arming, so a note from this call cannot be wiped and one
        // from an earlier call cannot be taken for this one's.
        explicit call_guard(state& s) : s(s)
        {
            s.interrupted = false;
            s.interrupted_waiting = false;
            s.stop_reason.clear();
            s.stop_line = 0;
            s.watchdog->arm(s.budget);
        }
        // Leaves the notes alone: report_failure reads them after the guard has ended.
        ~call_guard() { s.watchdog->disarm(); }
        call_guard(const call_guard&) = delete;
        call_guard& operator=(const call_guard&) = delete;

    private:
        state& s;
    };

    JSObject* make_global();
};

namespace {

// Runs on the script's thread when the engine handles an interrupt request. True lets the script
// go on, so a request that arrives when the watchdog has not expired does no harm. False with no
// exception pending unwinds the script past its own catch blocks.
bool interrupt_runaway_script(JSContext* cx)
{
    auto* s = static_cast<qel_script_engine::state*>(JS_GetContextPrivate(cx));
    if (!s || !s->watchdog->expired()) {
        return true;
    }
    // The first interrupt of a call sets the figures; a further one must not replace them with
    // later times or another line.
    if (!s->interrupted) {
        s->interrupted = true;
        s->interrupted_after = s->watchdog->running_for();
        s->interrupted_waiting = s->watchdog->past_wall_bound();
        JS::DescribeScriptedCaller(cx, nullptr, &s->stop_line);
    }
    return false;
}

std::string utf8_of(JSContext* cx, JSString* text)
{
    // Encoding can allocate and so collect garbage; the root keeps the string alive meanwhile. A
    // failed encoding gives the same result as an empty string.
    JS::RootedString rooted(cx, text);
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, rooted);
    return chars ? std::string(chars.get()) : std::string();
}

// Whether the pending exception is the engine's own "out of memory" (a bare string).
bool is_out_of_memory(JSContext* cx, JS::HandleValue exception)
{
    if (!exception.isString()) {
        return false;
    }
    return utf8_of(cx, exception.toString()) == "out of memory";
}

// Writes to the console alone; whether the error is logged too is decided in report_failure.
void print_script_error(const std::string& file, unsigned line, const std::string& message)
{
    const wxString text = wxString::Format("A Javascript error occurred in Script %s, line %d:\n%s\n",
                                           wxString::FromUTF8(file), static_cast<int>(line),
                                           wxString::FromUTF8(message));
    qel_jsconsole::show_console();
    qel_jsconsole::print(script_error_separator + text);
}

}  // namespace

// Null means failure with the pending exception already cleared, so callers word their own
// message. The returned pointer is not rooted: the caller must root it before anything that can
// collect.
JSObject* qel_script_engine::state::make_global()
{
    JS::RealmOptions options;
    JS::RootedObject global(cx, JS_NewGlobalObject(cx, &script_global_class, nullptr, JS::FireOnNewGlobalHook,
                                                   options));
    if (!global) {
        JS_ClearPendingException(cx);
        return nullptr;
    }
    // The standard classes and the interface's prototypes are created in the current realm, so the
    // new global's realm is entered first.
    JSAutoRealm realm(cx, global);
    if (!JS::InitRealmStandardClasses(cx) || !install_script_interface(cx, global)) {
        JS_ClearPendingException(cx);
        return nullptr;
    }
    return global;
}

// An existing engine is returned even during shutdown; the two flags merely prevent making a new
// one.
qel_script_engine* qel_script_engine::get()
{
    if (engine_instance) {
        return engine_instance.get();
    }
    if (engine_failed || shutting_down) {
        return nullptr;
    }
    if (!runtime_initialised) {
        if (!JS_Init()) {
            engine_failed = true;
            log_string("qel_script_engine - the JavaScript engine did not start; scripts do not run");
            return nullptr;
        }
        runtime_initialised = true;
        std::atexit(finish_runtime_at_exit);
    }
    // The constructor is private, so std::make_unique cannot reach it. It reports failure by
    // leaving cx null.
    std::unique_ptr<qel_script_engine> made(new qel_script_engine);
    if (!made->self->cx) {
        engine_failed = true;
        log_string("qel_script_engine - no JavaScript runtime could be made; scripts do not run");
        return nullptr;
    }
    engine_instance = std::move(made);
    return engine_instance.get();
}

qel_script_engine* qel_script_engine::existing()
{
    return engine_instance.get();
}

// A later engine counts its handles from 1 again, so callers must forget the handles they hold: an
// old 1 could name a different script.
void qel_script_engine::finish()
{
    engine_instance.reset();
}

// Each early return leaves self->cx null, the sign of failure for get() and for the destructor.
qel_script_engine::qel_script_engine() : self(std::make_unique<state>())
{
    {
        singleton_ref<qel_config> config;
        // Held within 1 ms and one minute: a configured 0 becomes 1, and 90000 becomes 60000.
        self->budget = std::chrono::milliseconds(
            std::clamp(config->get_int(script_settings_path, "time_budget_ms", 20), 1, 60000));
        // The cast comes before the shift because the largest setting, 2048 MB, is 2147483648
        // bytes: one more than a signed 32-bit int holds, but within uint32_t.
        self->heap_limit = static_cast<uint32_t>(std::clamp(config->get_int(script_settings_path, "heap_limit_mb", 64),
                                                            8, 2048))
                           << 20;
    }
    JSContext* cx = JS_NewContext(self->heap_limit);
    if (!cx) {
        return;
    }
    // Parts of the standard library are themselves JavaScript, which must be loaded before the
    // first global is made.
    if (!JS::InitSelfHostedCode(cx)) {
        JS_DestroyContext(cx);
        return;
    }
    JS_SetGCParameter(cx, JSGC_MAX_BYTES, self->heap_limit);
    JS_SetNativeStackQuota(cx, script_stack_quota);
    // Set before the interrupt callback is added, since the callback finds the state through this
    // pointer.
    JS_SetContextPrivate(cx, self.get());
    JS_AddInterruptCallback(cx, interrupt_runaway_script);
    // Stored once the fallible steps are past, so a non-null cx means a context ready for use.
    self->cx = cx;
    // The callback captures the context, not the engine. JS_RequestInterruptCallback is one of the
    // few calls another thread may make on a context.
    self->watchdog = std::make_unique<qel_script_watchdog>([cx] { JS_RequestInterruptCallback(cx); });
}

qel_script_engine::~qel_script_engine()
{
    if (!self->cx) {
        return;
    }
    // The watchdog asks the runtime for interrupts: it goes first.
    self->watchdog.reset();
    // Both clears release persistent roots, which may not outlive the context destroyed below.
    self->scripts.clear();
    self->console_global.reset();
    JS_DestroyContext(self->cx);
    self->cx = nullptr;
}

std::chrono::milliseconds qel_script_engine::time_budget() const
{
    return self->budget;
}

uint32_t qel_script_engine::heap_limit_bytes() const
{
    return self->heap_limit;
}

// Static because interface functions have just the context. Returning false without a pending
// exception is what makes the stop uncatchable. The first reason and its line win over later ones.
bool qel_script_engine::stop_script(JSContext* cx, const std::string& reason)
{
    auto* s = static_cast<state*>(JS_GetContextPrivate(cx));
    if (s && s->stop_reason.empty()) {
        s->stop_reason = reason;
        JS::DescribeScriptedCaller(cx, nullptr, &s->stop_line);
    }
    return false;
}

// Has three outcomes: 0, a handle with found.evaluated false after an ordinary failure, or a
// handle with the flags filled in.
int qel_script_engine::open_script(const std::string& name, const std::string& text, script_functions& found)
{
    // Cleared before anything can fail, so an early return leaves no flags from an earlier script.
    found = script_functions();
    JSContext* cx = self->cx;
    JS::RootedObject global(cx, self->make_global());
    if (!global) {
        report_error(wxString::Format("The script %s could not be prepared", wxString::FromUTF8(name)));
        return 0;
    }
    // The script is registered before its text runs, so an ordinary evaluation error still leaves
    // an open handle for the caller to close.
    const int handle = self->next_handle++;
    self->scripts[handle] = state::script{name, std::make_unique<JS::PersistentRootedObject>(cx, global)};

    JSAutoRealm realm(cx, global);
    JS::CompileOptions options(cx);
    options.setFileAndLine(name.c_str(), 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    // Borrowed means the text is not copied: it must stay unchanged until the evaluation ends,
    // which the caller's reference provides.
    if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed)) {
        JS_ClearPendingException(cx);
        return handle;
    }
    JS::RootedValue result(cx);
    bool evaluated = false;
    {
        // A mapping line's script runs for what comes from outside: it never waits for a person.
        outside_cause from_outside("script");
        state::call_guard guard(*self);
        evaluated = JS::Evaluate(cx, options, source, &result);
    }
    if (!evaluated) {
        // The console and the log say why; the script keeps its global and defines nothing that
        // runs.
        if (report_failure(name, false) == call_outcome::runaway) {
            close_script(handle);
            return 0;
        }
        return handle;
    }
    found.evaluated = true;
    for (auto [function, flag] : {std::pair<const char*, bool*>{"on_trigger", &found.on_trigger},
                                  {"on_repeat", &found.on_repeat},
                                  {"on_always", &found.on_always}}) {
        bool present = false;
        // Tests presence, not whether the value can be called. A top-level function or var becomes
        // a property of the global and is found; one declared with let or const does not and is
        // not.
        if (JS_HasProperty(cx, global, function, &present)) {
            *flag = present;
        } else {
            JS_ClearPendingException(cx);
        }
    }
    return handle;
}

void qel_script_engine::close_script(int handle)
{
    self->scripts.erase(handle);
}

bool qel_script_engine::is_open(int handle) const
{
    return self->scripts.count(handle) > 0;
}

// An unknown handle gives missing. A name that the global does not hold as a function makes the
// engine throw, which is reported and returned as failed.
qel_script_engine::call_outcome qel_script_engine::call(int handle, const char* function, const double* argument)
{
    const auto found = self->scripts.find(handle);
    if (found == self->scripts.end()) {
        return call_outcome::missing;
    }
    JSContext* cx = self->cx;
    // Copies: the call may close this very script.
    const std::string name = found->second.name;
    JS::RootedObject global(cx, *found->second.global);
    JSAutoRealm realm(cx, global);

    JS::RootedValue result(cx);
    bool ran = false;
    {
        outside_cause from_outside("script");
        state::call_guard guard(*self);
        // The pointer tells "no argument" from a number: a pointer to 0.0 still passes one
        // argument.
        if (argument) {
            JS::RootedValueArray<1> arguments(cx);
            arguments[0].set(JS::DoubleValue(*argument));
            ran = JS_CallFunctionName(cx, global, function, arguments, &result);
        } else {
            ran = JS_CallFunctionName(cx, global, function, JS::HandleValueArray::empty(), &result);
        }
    }
    if (!ran) {
        const call_outcome outcome = report_failure(name, false);
        // After an ordinary failure the script stays open and can be called again; a runaway is
        // closed here.
        if (outcome == call_outcome::runaway) {
            close_script(handle);
        }
        return outcome;
    }
    // Integers the engine holds as such repeat when above 0; every number it holds as floating
    // point repeats.
    if (result.isDouble() || (result.isInt32() && result.toInt32() > 0)) {
        // So 1 and 0.5 repeat, and so does -0.5; the integers 0 and -1, true and undefined do not.
        return call_outcome::repeat;
    }
    return call_outcome::returned;
}

void qel_script_engine::collect_if_wanted()
{
    JS_MaybeGC(self->cx);
}

// Looks for the cause in a fixed order: a pending exception, the wall-clock bound, the processor
// budget, an interface function's reason, and last a general text. Callers must still be in the
// script's realm, and no new call_guard may have started.
qel_script_engine::call_outcome qel_script_engine::report_failure(const std::string& name, bool console_line)
{
    JSContext* cx = self->cx;
    std::string file = name;
    // The line noted at the stop serves until an exception's report supplies its own.
    unsigned line = self->stop_line;
    std::string message;
    bool runaway = false;
    if (JS_IsExceptionPending(cx)) {
        JS::ExceptionStack stack(cx);
        // Stealing also clears the exception from the context, so the work that follows starts
        // without one pending.
        if (!JS::StealPendingExceptionStack(cx, &stack)) {
            JS_ClearPendingException(cx);
            message = "an error that could not be read";
        } else {
            runaway = is_out_of_memory(cx, stack.exception());
            // No side effects: a thrown object's own toString must not run outside the budget.
            JS::ErrorReportBuilder report(cx);
            if (report.init(cx, stack, JS::ErrorReportBuilder::NoSideEffects) && report.report()) {
                if (report.report()->filename) {
                    file = report.report()->filename;
                }
                line = report.report()->lineno;
                message = report.toStringResult() ? report.toStringResult().c_str() : "";
            } else {
                JS_ClearPendingException(cx);
                message = "an error that could not be read";
            }
            if (runaway) {
                // The shift turns bytes back into the configured megabytes: 67108864 >> 20 is 64.
                message = "it ran out of memory (the scripts' heap holds at most " +
                          std::to_string(self->heap_limit >> 20) + " MB)";
            }
        }
    } else if (self->interrupted && self->interrupted_waiting) {
        // Two times are given because they differ: a script can hold the program for the whole
        // bound while having computed for a fraction of it.
        runaway = true;
        message = "it was stopped after holding the program for " +
                  std::to_string(qel_script_watchdog::wall_bound_for(self->budget).count()) +
                  " ms (it had computed for " + std::to_string(self->interrupted_after.count()) + " ms)";
    } else if (self->interrupted) {
        runaway = true;
        // The measured time can exceed the budget, as the script ends at the engine's next
        // interrupt check, not at the instant of expiry.
        message = "it was stopped after " + std::to_string(self->interrupted_after.count()) +
                  " ms (its time budget for one call is " + std::to_string(self->budget.count()) + " ms)";
    } else if (!self->stop_reason.empty()) {
        // A stop by an interface function is no runaway: the script keeps its global.
        message = self->stop_reason;
    } else {
        message = "the script stopped";
    }
    print_script_error(file, line, message);
    // An ordinary error in a console line stays in the console, in front of the person who typed
    // it.
    if (!console_line || runaway) {
        // Into the log, not an error box: a box holds the frames until it is answered, and a
        // script's fault must never stop the show.
        log_string(wxString::Format("Error: Javascript error, stop execution: %s, line %u: %s",
                                    wxString::FromUTF8(file), line, wxString::FromUTF8(message)));
    }
    if (runaway) {
        // What a runaway script left behind goes now, not at some later collection.
        JS_GC(cx);
    }
    return runaway ? call_outcome::runaway : call_outcome::failed;
}

// Lines share one global, so a variable set by one line is there for the next. No outside_cause is
// set up here, unlike for mapping-line scripts.
void qel_script_engine::run_console_line(const std::string& line)
{
    JSContext* cx = self->cx;
    if (!self->console_global) {
        JSObject* made = self->make_global();
        if (!made) {
            qel_jsconsole::print("The console could not prepare its script global.\n");
            return;
        }
        self->console_global = std::make_unique<JS::PersistentRootedObject>(cx, made);
    }
    JS::RootedObject global(cx, *self->console_global);
    JSAutoRealm realm(cx, global);
    const std::string name = "(JS console)";
    JS::CompileOptions options(cx);
    options.setFileAndLine(name.c_str(), 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, line.data(), line.size(), JS::SourceOwnership::Borrowed)) {
        JS_ClearPendingException(cx);
        return;
    }
    JS::RootedValue result(cx);
    std::string shown;
    bool ran = false;
    {
        state::call_guard guard(*self);
        ran = JS::Evaluate(cx, options, source, &result);
        // The value's text may run the script's own code: within the same budget.
        if (ran && !result.isUndefined()) {
            // Conversion can fail even though the evaluation succeeded, as for a Symbol or a
            // toString that throws; that counts as a failure of the line.
            JSString* text = JS::ToString(cx, result);
            ran = text != nullptr;
            if (text) {
                shown = utf8_of(cx, text);
            }
        }
    }
    if (!ran) {
        // The next line then gets a fresh global, without the variables of earlier lines.
        if (report_failure(name, true) == call_outcome::runaway) {
            self->console_global.reset();
        }
        return;
    }
    if (!result.isUndefined()) {
        qel_jsconsole::print(wxString::FromUTF8(shown) + "\n");
    }
    JS_MaybeGC(cx);
}

// Stops the budget's clock until the destructor resumes it. Without an engine state the pointer
// stays null and both ends do nothing. The object must not outlive the engine, whose watchdog it
// points to.
qel_script_program_time::qel_script_program_time(JSContext* cx)
{
    if (auto* s = static_cast<qel_script_engine::state*>(JS_GetContextPrivate(cx))) {
        watchdog = s->watchdog.get();
        watchdog->suspend();
    }
}

qel_script_program_time::~qel_script_program_time()
{
    if (watchdog) {
        watchdog->resume();
    }
}

void qel_script_console_runner::run_console_line(const std::string& line)
{
    if (qel_script_engine* engine = qel_script_engine::get()) {
        engine->run_console_line(line);
    } else {
        qel_jsconsole::print("Scripts cannot run: the JavaScript engine is not available.\n");
    }
}
