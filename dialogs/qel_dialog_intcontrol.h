#pragma once
// The "Number Settings" dialog of the integer field: a choice between a plain number, entered with
// a spinner, and a number pool ("1,2,3,3x4,2-4,5x7-9"), entered as text, from which the field draws
// one number at random. The field sets the dialog up, shows it modally and reads the entry back.
// Without pool support the type stays "Number". GUI thread only.

#include <wx/dialog.h>

class wxRadioBox;
class wxSpinCtrl;
class wxTextCtrl;

class qel_dialog_intcontrol : public wxDialog {
public:
    qel_dialog_intcontrol(wxWindow* parent, const wxString& title);

    // The spinner's range and value.
    void set_range_and_value(int minimum, int maximum, int value);
    // Whether the pool may be chosen; enables the type choice and the pool field by it.
    void set_pool_allowed(bool flag);
    // Puts the text into the pool field; a non-empty text also chooses the pool type.
    void set_pool_text(const wxString& text);
    // The type choice has "Number from random pool" selected.
    bool is_pool_mode() const;
    // "Number": the spinner's value in decimal; pool: the pool field's text.
    wxString get_value_text() const;

    // Keeps the frame loop still while the dialog is up.
    int ShowModal() override;

    // The controls, for tests that fill the dialog in place of the operator.
    wxRadioBox* type_choice() const { return type; }
    wxSpinCtrl* number_spinner() const { return number; }
    wxTextCtrl* pool_field() const { return pool; }

private:
    // Enables the spinner and the pool field by the chosen type; without pool support the type
    // goes back to "Number".
    void update_enabled_states();

    wxRadioBox* type = nullptr;
    wxSpinCtrl* number = nullptr;
    wxTextCtrl* pool = nullptr;
    bool pool_allowed = true;
};
