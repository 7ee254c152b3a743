/*
 * Shows a list that other code fills while downloads run: add_row appends a line and returns its
 * index, and set_result later writes the outcome into that line. The Cancel button and the close
 * box both lead to cancel(), which clears running; finished() then turns that flag into the modal
 * result.
 */
#include "dialogs/qel_dialog_downloading.h"

#include "dialogs/dialog_layout.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

qel_dialog_downloading::qel_dialog_downloading(wxWindow* parent, const wxString& server)
    : wxDialog(parent, wxID_ANY, "Updating shaders ... ", wxDefaultPosition, wxSize(410, 320), wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Downloading from " + server);
    results = new wxListCtrl(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxSUNKEN_BORDER);
    results->InsertColumn(0, "Shader name" + wxString(' ', 18));
    results->InsertColumn(1, "Success");
    fit_list_column(results, 0);
    fit_list_column(results, 1);
    box->Add(results, 1, wxALL | wxEXPAND, 5);
    // The standard cancel identifier: Escape presses it.
    auto* cancel_button = new wxButton(box->GetStaticBox(), wxID_CANCEL, _("Cancel"));
    box->Add(cancel_button, 0, wxALL | wxALIGN_CENTER, 5);
    top->Add(box, 1, wxEXPAND);
    SetSizer(top);
    Layout();
    SetEscapeId(wxID_CANCEL);
    cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { cancel(); });
}

long qel_dialog_downloading::add_row(const wxString& name)
{
    const long row = results->InsertItem(results->GetItemCount(), name);
    fit_list_column(results, 0);
    results->EnsureVisible(row);
    return row;
}

void qel_dialog_downloading::set_result(long row, bool success)
{
    // An index outside the list is ignored: with two rows, only 0 and 1 are written.
    if (row >= 0 && row < results->GetItemCount()) {
        results->SetItem(row, 1, success ? "success" : "fail");
    }
}

void qel_dialog_downloading::finished()
{
    if (IsModal()) {
        // A cancel has already cleared running, so the caller can tell a completed run from a
        // stopped one. EndModal is only valid during a modal run, hence the test.
        EndModal(running ? wxID_OK : wxID_CANCEL);
    } else {
        Hide();
    }
}

void qel_dialog_downloading::cancel()
{
    if (running) {
        // Cleared before the callback, so a second cancel, even one made from inside on_cancel,
        // does not call it again.
        running = false;
        if (on_cancel) {
            on_cancel();
        }
    }
    finished();
}
