#pragma once
// The program's log window. Messages logged on the GUI thread show at once; messages of other
// threads are queued and shown once per frame by flush(), at most 999 of them per run followed by
// a stop line, after which they are discarded.

#include <wx/log.h>

#include <cstdint>
#include <deque>
#include <mutex>

class wxFrame;

class qel_logwindow : public wxLogWindow {
public:
    qel_logwindow(wxFrame* parent, const wxString& title);
    ~qel_logwindow() override;

    // Entry of every message of the program (any thread); the time stamp is in milliseconds since
    // 1970 (UTC), as the toolkit keeps it.
    void hook(wxLogLevel level, const wxString& text, int64_t time_stamp_ms);

    // Shows what other threads queued; GUI thread, once per frame.
    void flush();

    // How many queued entries flush has taken (1001 once the limit was reached).
    int flushed() const;
    size_t pending_count() const;

    // The log window of the run, or none.
    static qel_logwindow* active();

private:
    struct entry {
        wxLogLevel level;
        wxString text;
        int64_t time_stamp_ms;
    };

    void show(wxLogLevel level, const wxString& text, int64_t time_stamp_ms);

    mutable std::recursive_mutex lock;
    std::deque<entry> pending;
    int flushed_count = 0;
};
