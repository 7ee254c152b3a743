#pragma once
// The "Integer Settings" dialog of the integer field: a plain number, entered with a spinner, or,
// where the field allows it, a number pool ("1-3,4,5,2x6-8"), entered as text, from which the
// field draws one number at random. The field sets the dialog up, shows it modally and reads the
// result back. Without pool support only the spinner and OK show. Switching between the two types
// keeps the pool text: it waits while "Number" is shown. There is no Cancel button; the close box
// cancels. GUI thread only.

#include <wx/dialog.h>

class wxRadioBox;
class wxSpinCtrl;
class wxTextCtrl;

class qel_dialog_intcontrol : public wxDialog {
public:
    // The title is always "Integer Settings".
    qel_dialog_intcontrol(wxWindow* parent, const wxString& title);

    // The spinner's range and value.
    void set_range_and_value(int minimum, int maximum, int value);
    // Whether the pool may be chosen; shows or hides the type choice and the pool field by it.
    void set_pool_allowed(bool flag);
    // Keeps the pool text and puts it into the pool field; a non-empty text chooses the pool type.
    void set_pool_text(const wxString& text);
    // The type choice has "Number from random pool" selected.
    bool is_pool_selected() const;
    // "Number": the spinner's value in decimal; pool: the pool field's text.
    wxString get_result_text() const;
    // Enables the field of the chosen type and moves the pool text aside while "Number" is chosen;
    // without pool support the type goes back to "Number".
    void update_type();

    // Keeps the frame loop still while the dialog is up.
    int ShowModal() override;

    // The controls, for tests that fill the dialog in place of the operator.
    wxRadioBox* type_choice() const { return type; }
    wxSpinCtrl* number_spinner() const { return number; }
    wxTextCtrl* pool_field() const { return pool; }

private:
    wxRadioBox* type = nullptr;
    wxSpinCtrl* number = nullptr;
    wxTextCtrl* pool = nullptr;
    bool pool_allowed = false;
    wxString kept_pool_text;
};
