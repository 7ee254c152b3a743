#pragma once
// The program's own modal message box. The style chooses the buttons and the icon with the
// toolkit's bits (wxOK, wxYES_NO, wxNO_DEFAULT, wxICON_QUESTION, wxICON_INFORMATION,
// wxSTAY_ON_TOP, wxCENTRE); ShowModal returns the id of the pressed button (wxID_YES, wxID_NO,
// wxID_OK), or wxID_CANCEL when the box is closed otherwise. The box remembers its position
// under "/dialog_message/".

#include <wx/dialog.h>

class qel_messagebox : public wxDialog {
public:
    qel_messagebox(wxWindow* parent, const wxString& text, const wxString& title, long style);
    ~qel_messagebox() override;

    int ShowModal() override;

private:
    void on_button(wxCommandEvent& event);
};
