#pragma once
// The "Time Warp Setup" dialog: where the simulated clock of a time warp starts ("Now", or a date
// and a time of day), how much faster it runs, and for how many events or seconds. It only shows
// and edits controls; the timer device fills it from its settings and stores them on OK (5100).
// GUI thread only.

#include <wx/calctrl.h>
#include <wx/dialog.h>

class wxChoice;
class wxComboBox;
class wxRadioBox;
class wxTextCtrl;

class qel_dialog_timewarp : public wxDialog {
public:
    static constexpr int ok_id = 5100;
    static constexpr int cancel_id = 5101;

    // The title is always "Time Warp Setup".
    qel_dialog_timewarp(wxWindow* parent, const wxString& title);

    // Enables the calendar and the time field while "Date" is chosen, disables them for "Now".
    void on_start_time_type(wxCommandEvent& event);
    // Lets the enabled state follow the start-time-type choice after it was set.
    void refresh_start_controls();

    // Shows the text in the combo box; a text that is none of its items (letters in either case)
    // first becomes its first item.
    static void show_combo_text(wxComboBox* box, const wxString& text);

    wxRadioBox* start_type() const { return start_type_box; }
    wxCalendarCtrl* calendar() const { return calendar_ctrl; }
    wxTextCtrl* time_field() const { return time_ctrl; }
    wxComboBox* speed_box() const { return speed; }
    wxComboBox* count_box() const { return count; }
    wxChoice* unit_choice() const { return unit; }

private:
    wxRadioBox* start_type_box = nullptr;
    wxCalendarCtrl* calendar_ctrl = nullptr;
    wxTextCtrl* time_ctrl = nullptr;
    wxComboBox* speed = nullptr;
    wxComboBox* count = nullptr;
    wxChoice* unit = nullptr;
};
