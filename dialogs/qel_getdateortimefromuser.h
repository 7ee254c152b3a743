#pragma once
// A date picker and a time field ("hh:mm:ss") in one small modal dialog. The playlist's date and
// time conditions open it: the opener disables the field that does not apply, fills the other and
// reads it back after OK. GUI thread only.

#include <wx/dialog.h>

class wxDatePickerCtrl;
class wxTextCtrl;

class qel_getdateortimefromuser : public wxDialog {
public:
    qel_getdateortimefromuser(wxWindow* parent, const wxString& title);

    int ShowModal() override;

    wxDatePickerCtrl* date = nullptr;
    wxTextCtrl* time = nullptr;
};
