#include "dialogs/qel_routedialog.h"

#include "shell/frame_values.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

qel_routedialog::qel_routedialog(wxWindow* parent, const wxString& title, const wxString& formula)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY,
                              _("Formula of x (the source value 0..1), millis and delta; the result sets the target.")),
             0, wxALL, 8);
    formula_field = new wxTextCtrl(this, wxID_ANY, formula, wxDefaultPosition, wxSize(420, -1));
    top->Add(formula_field, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    SetSizerAndFit(top);
    formula_field->SetFocus();
}

int qel_routedialog::ShowModal()
{
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

wxString qel_routedialog::get_formula() const
{
    return formula_field->GetValue();
}
