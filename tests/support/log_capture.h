#pragma once
// A toolkit log target that keeps what it receives, for tests that check what the program logs.
// Construction makes it the active target (a log window made afterwards passes every message on
// to it); destruction puts the previous target back. Header only: the test links the toolkit.

#include <wx/log.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class log_capture : public wxLog {
public:
    struct record {
        wxLogLevel level;
        std::string text;
    };

    log_capture() { previous = wxLog::SetActiveTarget(this); }
    ~log_capture() override
    {
        if (wxLog::GetActiveTarget() == this) {
            wxLog::SetActiveTarget(previous);
        }
    }

    // Called for each message as it arrives (on the thread that delivers it).
    std::function<void(wxLogLevel level, const wxString& text)> on_record;

    std::vector<record> records() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return kept;
    }

    // The texts of the messages of one level, in order.
    std::vector<std::string> texts(wxLogLevel level) const
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> result;
        for (const record& item : kept) {
            if (item.level == level) {
                result.push_back(item.text);
            }
        }
        return result;
    }

    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        kept.clear();
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        if (on_record) {
            on_record(level, text);
        }
        std::lock_guard<std::mutex> guard(lock);
        kept.push_back(record{level, std::string(text.utf8_str())});
    }

private:
    wxLog* previous = nullptr;
    mutable std::mutex lock;
    std::vector<record> kept;
};
