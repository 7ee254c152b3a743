/*
 * Builds a small modal form with a date, a time and the OK and Cancel buttons, and suspends the
 * frame loop while it runs. The date starts at today and the time at midnight; the opener reaches
 * both through the public fields, before and after ShowModal.
 */
#include "dialogs/qel_getdateortimefromuser.h"

#include "shell/frame_values.h"

#include <wx/button.h>
#include <wx/datectrl.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

qel_getdateortimefromuser::qel_getdateortimefromuser(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Enter date, enter time"));
    date = new wxDatePickerCtrl(group->GetStaticBox(), wxID_ANY, wxDateTime::Today(), wxDefaultPosition,
                                wxDefaultSize, wxDP_DEFAULT | wxDP_SHOWCENTURY);
    // Free text: nothing here checks it against hh:mm:ss, so the opener has to parse it.
    time = new wxTextCtrl(group->GetStaticBox(), wxID_ANY, _("00:00:00"));
    group->Add(date, 0, wxALL, 5);
    group->Add(time, 0, wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(group->GetStaticBox(), wxID_OK);
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(group->GetStaticBox(), wxID_CANCEL), 0, wxALL, 5);
    group->Add(buttons, 1, wxALL, 5);
    top->Add(group, 1, wxALL | wxEXPAND, 5);
    SetSizerAndFit(top);
    Centre();
    ok->SetDefault();
}

int qel_getdateortimefromuser::ShowModal()
{
    // Lives until the modal run has returned, so the suspension ends with the dialog.
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}
