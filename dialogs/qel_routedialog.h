#pragma once
// The expression editor of a route: a modal dialog with the route's formula in an editable text
// field, OK and Cancel. The caller places it, shows it modally and, after OK, reads its position
// and the formula field. The frame loop is suspended while it is shown.

#include <wx/dialog.h>

class wxTextCtrl;

class qel_routedialog : public wxDialog {
public:
    qel_routedialog(wxWindow* parent, const wxString& title, const wxString& formula);

    int ShowModal() override;

    // The text of the formula field.
    wxString get_formula() const;
    wxTextCtrl* get_formula_field() const { return formula_field; }

private:
    wxTextCtrl* formula_field = nullptr;
};
