#pragma once
// Forwards to the load progress window. While no such window is open they do nothing.

#include "shell/qel_seam.h"

#include <wx/string.h>

// What the load progress window offers; the program puts in the seam what reaches the window while
// it is open.
class load_progress_target {
public:
    virtual ~load_progress_target() = default;
    virtual void set_text1(const wxString& text) = 0;
    virtual void set_text2(const wxString& text) = 0;
    virtual void set_progress1(double fraction) = 0;
    virtual void set_progress2(double fraction) = 0;
};

extern qel_seam<load_progress_target> load_progress_seam;

void progress_set_text1(const wxString& text);
void progress_set_text2(const wxString& text);
void progress_set_fraction1(double fraction);
void progress_set_fraction2(double fraction);
