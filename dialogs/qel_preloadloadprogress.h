#pragma once
// The load progress window: two text lines and two gauges that report long loads on the GUI
// thread. At most one exists at a time; while it exists the loaders' reports (shell/load_progress.h)
// reach it, and it shows itself once "millis_before_progress_dialog_showing_up" under
// "/performance/" (default 0) have passed since it was made, so that short loads never show it.
// A load that holds the GUI thread has each report wait 50 ms and repaint the window at once, so
// that it can be read; a load that runs between the frames (set_paced false) has its reports
// shown by the event loop and never waits, and the window shows without taking the keyboard from
// the main window. GUI thread only.

#include "shell/load_progress.h"

#include <wx/dialog.h>
#include <wx/stopwatch.h>

class wxGauge;
class wxStaticText;

class qel_preloadloadprogress : public wxDialog {
public:
    // Built hidden; becomes the single window.
    qel_preloadloadprogress(wxWindow* parent, const wxString& title);
    ~qel_preloadloadprogress() override;

    // The single window; null while there is none.
    static qel_preloadloadprogress* instance();

    // Shows the window when it is hidden and its delay has passed.
    static void show_when_due();
    // Set a text line (cut or padded to 40 characters) or a gauge (fraction 0 to 1), then repaint.
    static void set_text1(const wxString& text);
    static void set_text2(const wxString& text);
    static void set_progress1(double fraction);
    static void set_progress2(double fraction);

    // Whether reports wait and repaint at once (the default).
    void set_paced(bool on) { paced = on; }

    wxString text1() const;
    wxString text2() const;
    int progress1() const;
    int progress2() const;

private:
    void set_line(wxStaticText* line, const wxString& text);
    void set_gauge(wxGauge* gauge, double fraction);
    // Paced: waits, then repaints at once; else the event loop repaints.
    void repaint();

    wxStopWatch stopwatch;
    bool paced = true;
    wxStaticText* line1 = nullptr;
    wxStaticText* line2 = nullptr;
    wxGauge* gauge1 = nullptr;
    wxGauge* gauge2 = nullptr;
};

// The loaders' reports as the program passes them on: to the window while it exists.
class preloadloadprogress_target final : public load_progress_target {
public:
    void set_text1(const wxString& text) override { qel_preloadloadprogress::set_text1(text); }
    void set_text2(const wxString& text) override { qel_preloadloadprogress::set_text2(text); }
    void set_progress1(double fraction) override { qel_preloadloadprogress::set_progress1(fraction); }
    void set_progress2(double fraction) override { qel_preloadloadprogress::set_progress2(fraction); }
};
