/*
 * Shows how far a load has come, in two text lines and two gauges. The static setters forward to
 * the window held in single_window and do nothing while there is none. A report runs through
 * set_line or set_gauge: it first lets a hidden window appear if its delay has passed, then stores
 * the value in state, then asks repaint_when_due to copy the whole state into the controls. State
 * can therefore be ahead of what is on the screen.
 */
#include "dialogs/qel_preloadloadprogress.h"

#include "shell/qel_config.h"

#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// Not an owner: the constructor enters the window here and the destructor takes it out again.
qel_preloadloadprogress* single_window = nullptr;

constexpr size_t line_length = 40;
// The window is repainted at most this often. Loads report each part, and a load of thousands of
// small parts would otherwise spend its time repainting; no report waits.
constexpr long repaint_interval_ms = 40;

}  // namespace

qel_preloadloadprogress::qel_preloadloadprogress(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    stopwatch.Start();
    // Fifty digits give each line its width, whatever text comes later.
    const wxString width_text = wxGetTranslation("12345678901234567890123456789012345678901234567890");
    line1 = new wxStaticText(this, wxID_ANY, width_text, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE,
                             "staticText");
    line2 = new wxStaticText(this, wxID_ANY, width_text, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE,
                             "staticText");
    gauge1 = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH,
                         wxDefaultValidator, "gauge");
    gauge2 = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH,
                         wxDefaultValidator, "gauge");
    SetTitle(_("Load Progress"));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(line1, 0, wxALIGN_CENTER | wxALL, 10);
    column->Add(line2, 0, wxALIGN_CENTER | wxALL, 10);
    column->Add(gauge1, 0, wxEXPAND | wxALL, 10);
    column->Add(gauge2, 0, wxEXPAND | wxALL, 10);
    SetSizer(column);
    column->Fit(this);
    Layout();
    // The first repaint writes both lines from state. Without these start values, a report for one
    // line would blank the other.
    state.text1 = line1->GetLabel();
    state.text2 = line2->GetLabel();
    // The delay before showing counts from here, after the controls are built.
    stopwatch.Start(0);
    single_window = this;
}

qel_preloadloadprogress::~qel_preloadloadprogress()
{
    // If a later window has taken the place meanwhile, its entry must survive the end of this one.
    if (single_window == this) {
        single_window = nullptr;
    }
}

qel_preloadloadprogress* qel_preloadloadprogress::instance()
{
    return single_window;
}

void qel_preloadloadprogress::show_when_due()
{
    qel_preloadloadprogress* window = single_window;
    if (!window || window->IsShown()) {
        return;
    }
    long delay = 0;
    {
        singleton_ref<qel_config> config;
        delay = config->get_int("/performance/", "millis_before_progress_dialog_showing_up", 0);
    }
    // No timer stands behind this: the window appears only when a call comes in. With a delay of
    // 500, a report at 300 ms leaves it hidden and one at 600 ms shows it.
    if (window->stopwatch.Time() >= delay) {
        // Between the frames the main window keeps the keyboard: keys mapped to cues still reach it.
        if (window->paced) {
            window->Show();
        } else {
            window->ShowWithoutActivating();
        }
    }
}

void qel_preloadloadprogress::set_line(wxStaticText* line, const wxString& text)
{
    // Comes before the repaint, which skips a hidden window, so the report that makes the window
    // appear is also drawn.
    show_when_due();
    wxString shown = text.Left(line_length);
    // After the cut the length is at most 40, so the unsigned subtraction cannot wrap: 12
    // characters get 28 blanks, 40 get none.
    shown.Pad(line_length - shown.length());
    (line == line1 ? state.text1 : state.text2) = shown;
    repaint_when_due();
}

void qel_preloadloadprogress::set_gauge(wxGauge* gauge, double fraction)
{
    show_when_due();
    // Out-of-range fractions stop at the ends of the gauge. The product is then cut to a whole
    // number: 0.257 on the range of 100 gives 25.
    const double clamped = fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
    (gauge == gauge1 ? state.progress1 : state.progress2) = static_cast<int>(gauge->GetRange() * clamped);
    repaint_when_due();
}

void qel_preloadloadprogress::repaint_when_due()
{
    // A hidden window is drawn in full once it shows; between the frames the event loop draws it.
    if (!IsShown() || (paced && painted_once && since_repaint.Time() < repaint_interval_ms)) {
        // Nothing is lost by returning here, since the value stays in state for a later repaint.
        return;
    }
    painted_once = true;
    if (line1->GetLabel() != state.text1) {
        line1->SetLabel(state.text1);
    }
    if (line2->GetLabel() != state.text2) {
        line2->SetLabel(state.text2);
    }
    gauge1->SetValue(state.progress1);
    gauge2->SetValue(state.progress2);
    if (paced) {
        painter.paint_now();
    } else {
        // Only marks the window for redrawing; the event loop paints it.
        Refresh(true);
    }
    // Started after the painting, so the time spent painting does not count towards the interval.
    since_repaint.Start(0);
}

void qel_preloadloadprogress::set_text1(const wxString& text)
{
    if (single_window) {
        single_window->set_line(single_window->line1, text);
    }
}

void qel_preloadloadprogress::set_text2(const wxString& text)
{
    if (single_window) {
        single_window->set_line(single_window->line2, text);
    }
}

void qel_preloadloadprogress::set_progress1(double fraction)
{
    if (single_window) {
        single_window->set_gauge(single_window->gauge1, fraction);
    }
}

void qel_preloadloadprogress::set_progress2(double fraction)
{
    if (single_window) {
        single_window->set_gauge(single_window->gauge2, fraction);
    }
}

wxString qel_preloadloadprogress::text1() const
{
    return state.text1;
}

wxString qel_preloadloadprogress::text2() const
{
    return state.text2;
}

int qel_preloadloadprogress::progress1() const
{
    return state.progress1;
}

int qel_preloadloadprogress::progress2() const
{
    return state.progress2;
}
