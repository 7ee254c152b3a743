/*
 * Builds the start-time and run-behaviour controls and keeps the calendar and time field enabled
 * only for a dated start. A click on the radio box and refresh_start_controls take the same path,
 * an event handled by on_start_time_type, so the rule stands in one place. The combo boxes accept
 * free text, and show_combo_text adds values they do not list yet. No text is parsed or checked
 * here.
 */
#include "dialogs/qel_dialog_timewarp.h"

#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

qel_dialog_timewarp::qel_dialog_timewarp(wxWindow* parent, const wxString& /*title*/)
    : wxDialog(parent, wxID_ANY, _("Time Warp Setup"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    auto* groups = new wxBoxSizer(wxHORIZONTAL);

    auto* start = new wxStaticBoxSizer(wxVERTICAL, this, _("Start time"));
    const wxString start_entries[] = {_("Now"), _("Date")};
    start_type_box = new wxRadioBox(start->GetStaticBox(), wxID_ANY, _("Start time type"), wxDefaultPosition,
                                    wxDefaultSize, 2, start_entries, 1, wxRA_SPECIFY_COLS);
    // Setting this from code sends no event, so the calendar and the time field follow it only
    // once refresh_start_controls has run.
    start_type_box->SetSelection(0);
    start->Add(start_type_box, 0, wxALL | wxEXPAND, 5);
    calendar_ctrl = new wxCalendarCtrl(start->GetStaticBox(), wxID_ANY, wxDefaultDateTime, wxDefaultPosition,
                                       wxDefaultSize, wxCAL_SHOW_HOLIDAYS);
    start->Add(calendar_ctrl, 1, wxALL | wxEXPAND, 5);
    time_ctrl = new wxTextCtrl(start->GetStaticBox(), wxID_ANY, "00:00:00");
    time_ctrl->SetToolTip(_("Enter time here, format 'hh:mm:ss'"));
    start->Add(time_ctrl, 0, wxALL | wxEXPAND, 5);
    // A spacer without height that keeps the column at least 180 pixels wide.
    start->Add(180, 0);
    groups->Add(start, 1, wxALL | wxEXPAND, 5);

    auto* run = new wxStaticBoxSizer(wxVERTICAL, this, _("Run behaviour"));
    run->Add(new wxStaticText(run->GetStaticBox(), wxID_ANY, _("Warp speed factor")), 0, wxALL, 5);
    // The box's value is the whole entry, such as "60.0 (1sec ~ 1min)", with the factor in front.
    const wxString speeds[] = {"10.0", "60.0 (1sec ~ 1min)", "3600.0 (1sec ~ 1hr)", "86400.0 (1sec ~ 1d)"};
    speed = new wxComboBox(run->GetStaticBox(), wxID_ANY, speeds[0], wxDefaultPosition, wxDefaultSize, 4, speeds,
                           wxCB_DROPDOWN);
    speed->SetSelection(0);
    speed->SetToolTip(_("The runtime will speed up by this factor\nto allow testing of long playlists in short time"));
    run->Add(speed, 0, wxALL | wxEXPAND, 5);
    run->Add(new wxStaticText(run->GetStaticBox(), wxID_ANY, _("Run for ..")), 0, wxALL, 5);
    const wxString counts[] = {"10", "100", "1000", "10000", "100000"};
    count = new wxComboBox(run->GetStaticBox(), wxID_ANY, counts[0], wxDefaultPosition, wxDefaultSize, 5, counts,
                           wxCB_DROPDOWN);
    count->SetSelection(0);
    run->Add(count, 0, wxALL | wxEXPAND, 5);
    // The unit is known by its index: 0 for events, 1 for real seconds, 2 for simulated seconds.
    const wxString units[] = {_("Events triggered"), _("Seconds real"), _("Seconds simulated")};
    unit = new wxChoice(run->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, units);
    unit->SetSelection(0);
    run->Add(unit, 0, wxALL | wxEXPAND, 5);
    groups->Add(run, 1, wxALL | wxEXPAND, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, ok_id, _("OK"));
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, cancel_id, _("Cancel")), 0, wxALL, 5);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(groups, 1, wxALL | wxEXPAND, 5);
    top->Add(buttons, 0, wxALL | wxALIGN_CENTER, 5);
    SetSizerAndFit(top);
    // The buttons do not use the stock ids, so wxDialog has to be told which one accepts and which
    // one Escape presses. ShowModal then returns ok_id, not wxID_OK, after the first.
    SetAffirmativeId(ok_id);
    SetEscapeId(cancel_id);

    // No id filter is needed, as the dialog holds a single radio box.
    Bind(wxEVT_RADIOBOX, &qel_dialog_timewarp::on_start_time_type, this);
}

void qel_dialog_timewarp::on_start_time_type(wxCommandEvent& event)
{
    const bool date = start_type_box->GetSelection() == 1;
    calendar_ctrl->Enable(date);
    time_ctrl->Enable(date);
    // Skipping lets further handlers see the event too.
    event.Skip();
}

void qel_dialog_timewarp::refresh_start_controls()
{
    wxCommandEvent event(wxEVT_RADIOBOX, start_type_box->GetId());
    event.SetEventObject(start_type_box);
    event.SetInt(start_type_box->GetSelection());
    // ProcessEvent runs the handler at once, so the controls are in their right state when this
    // returns.
    GetEventHandler()->ProcessEvent(event);
}

void qel_dialog_timewarp::show_combo_text(wxComboBox* box, const wxString& text)
{
    bool listed = false;
    for (unsigned i = 0; i < box->GetCount(); ++i) {
        // The entire entry is compared: "60.0" does not match "60.0 (1sec ~ 1min)" and becomes an
        // item of its own. A second call with the same text finds it and adds no duplicate.
        if (box->GetString(i).IsSameAs(text, false)) {
            listed = true;
            break;
        }
    }
    if (!listed) {
        box->Insert(text, 0);
    }
    // Done in both cases, so the box shows the caller's spelling even where the listed item
    // differs in case.
    box->SetValue(text);
}
