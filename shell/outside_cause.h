#pragma once
// What arrives from outside must never wait for a person: an OSC or TUIO packet, a remote or
// master command, an IO device's event, a script, a cue of the playlist or the set. While an
// outside_cause lives on a thread, what runs there was caused from outside: error reports go to
// the log as lines (never to a box, which would hold the frames until someone answers it), the
// program's questions get the answer a remote command takes (widgets/modal_dialogs.h), and both
// say so in the log. The operator sees that such reports came by a mark in the main window, which
// stays until the log window is opened. What the operator does by hand keeps its boxes.
//
// The scopes are set where the program dispatches outside input: the OSC hub, the IO devices, the
// script engine, and the cues of the playlist and the set. They nest; the innermost names the
// source.

#include <wx/string.h>

#include <cstdint>

class outside_cause {
public:
    // source: a short name for the log ("OSC", "script", "cue", an IO device's type).
    explicit outside_cause(const char* source);
    ~outside_cause();
    outside_cause(const outside_cause&) = delete;
    outside_cause& operator=(const outside_cause&) = delete;

    // Whether the calling thread runs inside one.
    static bool active();
    // The source of the innermost one of this thread; empty when none.
    static const char* source();

private:
    const char* previous;
};

// Reports from outside come in floods (a peer sending the same bad packet every frame); at most
// lines_per_second of them are logged in a second, and what goes past is counted and told in one
// line once the second is over. Times in milliseconds of a steady clock.
class outside_report_ration {
public:
    static constexpr int lines_per_second = 10;

    // Whether a report at now is logged; untold is set to the reports of the second before that
    // went unlogged, to be told first (0 when none).
    bool take(int64_t now_ms, uint64_t& untold);
    // Once the second is over: the reports that went unlogged in it (then forgotten); 0 else.
    uint64_t flush(int64_t now_ms);

private:
    bool started = false;
    int64_t window_start = 0;
    int lines = 0;
    uint64_t unlogged = 0;
};

// Logs a report caused from outside: "Error: <text> (from <source>)", rationed as above, and
// counts it for the main window's mark. Any thread.
void log_outside_report(const wxString& text);
// Logs what was done for something from outside where the operator would have been asked (a
// question answered as a remote command answers it), rationed with the reports and counted for
// the mark. Any thread.
void log_outside_note(const wxString& text);
// Once per frame (GUI thread): tells the reports that went unlogged once their second is over.
void flush_outside_reports();

// Reports from outside since the operator last opened the log window; any thread.
uint64_t unseen_outside_reports();
// The operator opened the log window: the mark goes.
void outside_reports_seen();
// Forgets the count and the ration of this second, as at a start.
void forget_outside_reports();
