#pragma once
// Forwards to the load progress window. While no such window is open they do nothing.

#include <wx/string.h>

// What the load progress window offers; it registers itself while it is open.
class load_progress_target {
public:
    virtual ~load_progress_target() = default;
    virtual void set_text1(const wxString& text) = 0;
    virtual void set_text2(const wxString& text) = 0;
    virtual void set_progress1(double fraction) = 0;
    virtual void set_progress2(double fraction) = 0;
};

// The open window, or null when it closes.
void set_load_progress_target(load_progress_target* target);

void progress_set_text1(const wxString& text);
void progress_set_text2(const wxString& text);
void progress_set_fraction1(double fraction);
void progress_set_fraction2(double fraction);
