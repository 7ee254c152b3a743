/*
 * Shows the steps of a long operation as a headline, a gauge and a step line. Both set_text and
 * step change their controls and end in repaint, which fits the window to its content before
 * painting, so the new size is what gets drawn.
 */
#include "dialogs/qel_progressdialog.h"

#include "dialogs/dialog_layout.h"

#include <algorithm>

#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

qel_progressdialog::qel_progressdialog(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, "Progress", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Progress ...");
    first_line = new wxStaticText(group->GetStaticBox(), wxID_ANY, "label_1", wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL);
    // The range of 10 means ten steps fill the gauge, however many the caller makes.
    gauge = new wxGauge(group->GetStaticBox(), wxID_ANY, 10, wxDefaultPosition, wxSize(200, 16),
                        wxGA_HORIZONTAL | wxGA_SMOOTH);
    second_line = new wxStaticText(group->GetStaticBox(), wxID_ANY, "label_1", wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE_HORIZONTAL);
    group->Add(first_line, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
    group->Add(gauge, 0, wxEXPAND);
    group->Add(second_line, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
    SetSizerAndFit(group);
    Centre(wxBOTH);
}

void qel_progressdialog::set_text(const wxString& text)
{
    first_line->SetLabel(text);
    repaint();
}

void qel_progressdialog::step(const wxString& text)
{
    second_line->SetLabel(text);
    // The eleventh step and later ones leave the gauge full at 10; only the step line still
    // changes.
    gauge->SetValue(std::min(gauge->GetValue() + 1, gauge->GetRange()));
    repaint();
}

void qel_progressdialog::repaint()
{
    // A longer text widens the window; it does not shrink again from step to step.
    size_to_content(this, GetClientSize());
    painter.paint_now();
}
