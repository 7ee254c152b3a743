#include "dialogs/qel_dialog_kioskmode.h"

#include "dialogs/qel_password_protector.h"
#include "shell/frame_values.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

qel_dialog_kioskmode::qel_dialog_kioskmode(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Kiosk Mode"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* leave = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Leave Kiosk Mode"));
    password_field = new wxTextCtrl(leave->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                    wxSize(200, -1), wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    leave->Add(password_field, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* end = new wxButton(leave->GetStaticBox(), end_kiosk_mode_id, _("End Kiosk Mode"));
    leave->Add(end, 0, wxALL, 5);
    top->Add(leave, 0, wxALL | wxEXPAND, 5);
    SetSizerAndFit(top);
    Centre();
    Bind(wxEVT_BUTTON, &qel_dialog_kioskmode::on_end_kiosk_mode, this, end_kiosk_mode_id);
    Bind(wxEVT_TEXT_ENTER, &qel_dialog_kioskmode::on_end_kiosk_mode, this, password_field->GetId());
    password_field->SetFocus();
}

int qel_dialog_kioskmode::ShowModal()
{
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

void qel_dialog_kioskmode::on_end_kiosk_mode(wxCommandEvent&)
{
    // The guard checks the dialog's own field and is never shown.
    qel_password_protector guard(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxEmptyString);
    guard.set_entry_text(password_field->GetValue());
    unlocked = guard.is_unlocked();
    EndModal(wxID_OK);
}
