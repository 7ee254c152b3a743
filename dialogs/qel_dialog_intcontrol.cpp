#include "dialogs/qel_dialog_intcontrol.h"

#include "shell/frame_values.h"

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace {
constexpr int number_entry = 0;
constexpr int pool_entry = 1;
}  // namespace

qel_dialog_intcontrol::qel_dialog_intcontrol(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    const wxString entries[] = {_("Number"), _("Number from random pool")};
    type = new wxRadioBox(this, wxID_ANY, _("Select Type"), wxDefaultPosition, wxDefaultSize, 2, entries, 1,
                          wxRA_SPECIFY_COLS);
    top->Add(type, 0, wxALL | wxEXPAND, 5);
    number = new wxSpinCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize,
                            wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 0, 100, 0);
    top->Add(number, 0, wxALL | wxEXPAND, 5);
    pool = new wxTextCtrl(this, wxID_ANY, "1,2,3,3x4,2-4,5x7-9", wxDefaultPosition, wxDefaultSize,
                          wxTE_PROCESS_ENTER);
    top->Add(pool, 0, wxALL | wxEXPAND, 5);
    auto* ok = new wxButton(this, wxID_OK, _("OK"));
    ok->SetDefault();
    top->Add(ok, 0, wxALL | wxALIGN_CENTER, 5);
    SetSizerAndFit(top);
    SetEscapeId(wxID_CANCEL);

    type->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) { update_enabled_states(); });
    // Return in either field confirms the dialog, as the default button would.
    number->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    pool->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    update_enabled_states();
    number->SetFocus();
}

void qel_dialog_intcontrol::set_range_and_value(int minimum, int maximum, int value)
{
    number->SetRange(minimum, maximum);
    number->SetValue(value);
    update_enabled_states();
}

void qel_dialog_intcontrol::set_pool_allowed(bool flag)
{
    pool_allowed = flag;
    type->Enable(flag);
    pool->Enable(flag);
    update_enabled_states();
}

void qel_dialog_intcontrol::set_pool_text(const wxString& text)
{
    pool->ChangeValue(text);
    if (!text.empty()) {
        type->SetSelection(pool_entry);
    }
    update_enabled_states();
}

bool qel_dialog_intcontrol::is_pool_mode() const
{
    return type->GetSelection() == pool_entry;
}

wxString qel_dialog_intcontrol::get_value_text() const
{
    switch (type->GetSelection()) {
    case number_entry:
        return wxString::Format("%d", number->GetValue());
    case pool_entry:
        return pool->GetValue();
    default:
        return wxString();
    }
}

int qel_dialog_intcontrol::ShowModal()
{
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

void qel_dialog_intcontrol::update_enabled_states()
{
    if (!pool_allowed && type->GetSelection() != number_entry) {
        type->SetSelection(number_entry);
    }
    const bool pool_mode = type->GetSelection() == pool_entry;
    number->Enable(!pool_mode);
    pool->Enable(pool_allowed && pool_mode);
    if (pool_mode) {
        pool->SetFocus();
    } else {
        number->SetFocus();
    }
}
