/*
 * Builds a small modal question with a choice and a number, and enables the number only while
 * replacing is chosen. There is no result method: the controls themselves hold the answer and
 * outlast ShowModal for as long as the dialog object lives.
 */
#include "dialogs/qel_dialog_replacepatch.h"

#include "shell/frame_values.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

qel_dialog_replacepatch::qel_dialog_replacepatch(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Replace Or Create New Patch?"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* question = new wxStaticText(this, wxID_ANY, _("Replace specific patch or create\na new one?"),
                                      wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    const wxString modes[] = {_("New"), _("Replace")};
    mode = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, modes);
    // The enum values double as indexes into the modes array, so the two must keep the same order.
    mode->SetSelection(new_patch);
    number = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100,
                            0);
    // Matches the "New" selection above. Setting a selection from code raises no wxEVT_CHOICE, so
    // the handler would not do this by itself.
    number->Disable();

    auto* top = new wxBoxSizer(wxVERTICAL);
    // The spacers in the outer columns keep the controls in the middle one, which alone may grow.
    auto* grid = new wxFlexGridSizer(3, 3, 0, 0);
    grid->AddGrowableCol(1);
    grid->Add(20, 20);
    grid->Add(question, 0, wxALIGN_CENTER);
    grid->Add(20, 20);
    grid->Add(50, 20);
    grid->Add(mode, 0, wxEXPAND);
    grid->Add(50, 20);
    grid->Add(20, 20);
    grid->Add(number, 0, wxEXPAND);
    grid->Add(20, 20);
    top->Add(grid, 0, wxALL | wxALIGN_CENTER, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK);
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    top->Add(buttons, 0, wxALL | wxALIGN_CENTER, 5);
    SetSizerAndFit(top);
    Centre();
    ok->SetDefault();
    mode->SetFocus();

    mode->Bind(wxEVT_CHOICE, &qel_dialog_replacepatch::on_mode_changed, this);
}

int qel_dialog_replacepatch::ShowModal()
{
    // Has to be a named local, so that it lives until the modal loop has returned.
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

void qel_dialog_replacepatch::on_mode_changed(wxCommandEvent&)
{
    number->Enable(mode->GetSelection() == replace_patch);
}
