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
    auto* cancel = new wxButton(box->GetStaticBox(), wxID_ANY, _("Cancel"));
    box->Add(cancel, 0, wxALL | wxALIGN_CENTER, 5);
    top->Add(box, 1, wxEXPAND);
    SetSizer(top);
    Layout();
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        running = false;
        Hide();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        running = false;
        Hide();
    });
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
    results->SetItem(row, 1, success ? "success" : "fail");
}
