/*
 * Offers a number or a pool text and hands the chosen one back as text. The radio box holds the
 * current type, and update_type brings the fields into line with it after each setter and each
 * click. A caller that wants a pool calls set_pool_allowed(true) before set_pool_text, because
 * update_type puts the type back to the number while pools are not allowed.
 */
#include "dialogs/qel_dialog_intcontrol.h"

#include "shell/frame_values.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

namespace {
// Positions in the radio box; they must match the order of the entries array in the constructor.
constexpr int number_entry = 0;
constexpr int pool_entry = 1;
}  // namespace

qel_dialog_intcontrol::qel_dialog_intcontrol(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Integer Settings"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Enter Number"));
    wxWindow* box = group->GetStaticBox();
    const wxString entries[] = {_("Number"), _("Number from random pool")};
    type = new wxRadioBox(box, wxID_ANY, _("Select Type"), wxDefaultPosition, wxDefaultSize, 2, entries, 1,
                          wxRA_SPECIFY_COLS);
    // The range 0 to 100000000 holds until set_range_and_value replaces it.
    number = new wxSpinCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 0, 100000000, 0);
    number->SetMinSize(wxSize(150, -1));
    pool = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    pool->SetToolTip(_("Enter eg. '1-3,4,5,2x6-8'\nThis will form a pool of numbers\nfrom which one is chosen"));
    auto* ok = new wxButton(box, wxID_OK);
    ok->SetDefault();
    group->Add(type, 0, wxALL | wxEXPAND, 5);
    group->Add(number, 0, wxALL | wxEXPAND, 5);
    group->Add(pool, 0, wxALL | wxEXPAND, 5);
    group->Add(ok, 0, wxALL | wxALIGN_CENTER, 5);
    top->Add(group, 1, wxALL | wxEXPAND, 5);
    SetSizerAndFit(top);
    Centre();
    SetEscapeId(wxID_CANCEL);

    type->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) { update_type(); });
    // Return in either field confirms the dialog, as the default button would.
    number->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    pool->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    // Binding the handler does not run it, so the fields are brought into their first state here.
    // Pools are not allowed yet, which makes it the number.
    update_type();
}

void qel_dialog_intcontrol::set_range_and_value(int minimum, int maximum, int value)
{
    number->SetRange(minimum, maximum);
    number->SetValue(value);
    update_type();
}

void qel_dialog_intcontrol::set_pool_allowed(bool flag)
{
    pool_allowed = flag;
    type->Show(flag);
    pool->Show(flag);
    // Hiding or showing controls changes the space needed, so the window is sized again.
    Fit();
    update_type();
}

void qel_dialog_intcontrol::set_pool_text(const wxString& text)
{
    // The text goes to both places because update_type reads either one: the number branch saves
    // the field, the pool branch refills the field from the kept copy.
    kept_pool_text = text;
    pool->ChangeValue(text);
    if (!text.empty()) {
        // A selection set by code sends no radio box event, so update_type is called explicitly
        // below. An empty text leaves the type as it was.
        type->SetSelection(pool_entry);
    }
    update_type();
}

bool qel_dialog_intcontrol::is_pool_selected() const
{
    return type->GetSelection() != number_entry;
}

// With the spinner at 7 the result is "7"; with the pool chosen it is the text as typed, for
// example "1-3,4", without any check of its form.
wxString qel_dialog_intcontrol::get_result_text() const
{
    if (is_pool_selected()) {
        return pool->GetValue();
    }
    return wxString::Format("%d", number->GetValue());
}

int qel_dialog_intcontrol::ShowModal()
{
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

void qel_dialog_intcontrol::update_type()
{
    if (!pool_allowed) {
        type->SetSelection(number_entry);
    }
    number->Disable();
    pool->Disable();
    if (!is_pool_selected()) {
        number->Enable();
        number->SetFocus();
        // Selects the whole number, so that typing replaces it.
        number->SetSelection(-1, -1);
        // Saved before the field is emptied. Going from the pool to the number sets "1-3,4" aside,
        // and going back puts it into the field again.
        kept_pool_text = pool->GetValue();
        pool->ChangeValue(wxEmptyString);
    } else {
        pool->Enable();
        pool->SetFocus();
        pool->ChangeValue(kept_pool_text);
    }
}
