/*
 * Lays out two spin fields with OK and Cancel and runs them as a modal dialog. No value is stored
 * here: the numbers live in the spin controls, which exist as long as the dialog does, so a caller
 * must read them before destroying it.
 */
#include "dialogs/qel_dialog_grabber.h"

#include "shell/frame_values.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

qel_dialog_grabber::qel_dialog_grabber(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Dialog Grabsize"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    auto* grid = new wxFlexGridSizer(3, 2, 0, 0);
    // Both fields start at 0 with the range 0 to 100, which holds until a caller sets another one.
    width = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100, 0);
    height = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100, 0);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Grab width in pixel")), 0, wxALL, 5);
    grid->Add(width, 0, wxEXPAND, 0);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Grab height in pixel")), 0, wxALL, 5);
    grid->Add(height, 0, wxEXPAND, 0);
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    grid->Add(ok, 0, wxALL, 5);
    grid->Add(new wxButton(this, wxID_CANCEL), 0, wxALL | wxALIGN_CENTER, 5);
    SetSizerAndFit(grid);
    Centre();
}

int qel_dialog_grabber::ShowModal()
{
    // Must stay a named local: it lives until the modal run has returned.
    qel_frameloop_suspender suspended;
    return wxDialog::ShowModal();
}
