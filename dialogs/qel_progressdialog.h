#pragma once
// A small modeless window showing how far a long operation on the GUI thread has come: a headline,
// a gauge and a line naming the current step. The show-file loader shows it while it loads the
// members of a show file. It repaints only when told, since the work holds the GUI thread.

#include "dialogs/busy_window_painter.h"

#include <wx/dialog.h>

class wxGauge;
class wxStaticText;

class qel_progressdialog : public wxDialog {
public:
    // The title is always "Progress".
    qel_progressdialog(wxWindow* parent, const wxString& title);

    // The headline; repaints at once.
    void set_text(const wxString& text);
    // The step's name as the second line, the gauge one further; repaints at once (also while the
    // caller's work holds the GUI thread: busy_window_painter).
    void step(const wxString& text);

    wxStaticText* first_line = nullptr;
    wxGauge* gauge = nullptr;
    wxStaticText* second_line = nullptr;

private:
    void repaint();
    busy_window_painter painter{*this};
};
