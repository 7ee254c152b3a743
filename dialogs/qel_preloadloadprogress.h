#pragma once
// The load progress window: two text lines and two gauges that report long loads on the GUI
// thread. At most one exists at a time; while it exists the loaders' reports (shell/load_progress.h)
// reach it, and it shows itself once "millis_before_progress_dialog_showing_up" under
// "/performance/" (default 0) have passed since it was made, so that short loads never show it.
// A load that holds the GUI thread has its reports drawn at once, at most every 40 ms, and they
// never wait: the latest texts and fractions are kept for the next repaint. A load that runs
// between the frames (set_paced false) has its reports drawn by the event loop, and the window
// shows without taking the keyboard from the main window. GUI thread only.

#include "dialogs/busy_window_painter.h"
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
    // Set a text line (cut or padded to 40 characters) or a gauge (fraction 0 to 1); the window
    // shows it at its next repaint, also while the load holds the GUI thread (busy_window_painter).
    static void set_text1(const wxString& text);
    static void set_text2(const wxString& text);
    static void set_progress1(double fraction);
    static void set_progress2(double fraction);

    // What the lines and gauges show, or show at the next repaint.
    // Whether reports are drawn at once, while the load holds the GUI thread (the default).
    void set_paced(bool on) { paced = on; }

    wxString text1() const;
    wxString text2() const;
    int progress1() const;
    int progress2() const;

private:
    void set_line(wxStaticText* line, const wxString& text);
    void set_gauge(wxGauge* gauge, double fraction);
    // Puts the kept state into the controls and repaints, unless the last repaint is too recent.
    void repaint_when_due();

    struct shown_state {
        wxString text1;
        wxString text2;
        int progress1 = 0;
        int progress2 = 0;
    };
    shown_state state;
    wxStopWatch since_repaint;
    bool painted_once = false;
    wxStopWatch stopwatch;
    bool paced = true;
    wxStaticText* line1 = nullptr;
    wxStaticText* line2 = nullptr;
    wxGauge* gauge1 = nullptr;
    wxGauge* gauge2 = nullptr;
    busy_window_painter painter{*this};
};

// The loaders' reports as the program passes them on: to the window while it exists.
class preloadloadprogress_target final : public load_progress_target {
public:
    void set_text1(const wxString& text) override { qel_preloadloadprogress::set_text1(text); }
    void set_text2(const wxString& text) override { qel_preloadloadprogress::set_text2(text); }
    void set_progress1(double fraction) override { qel_preloadloadprogress::set_progress1(fraction); }
    void set_progress2(double fraction) override { qel_preloadloadprogress::set_progress2(fraction); }
};
