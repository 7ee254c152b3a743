#pragma once
// The program's own modal message box: a message and the buttons "Yes" (6999), "No" (7001) and
// "Cancel" (the standard cancel id). The style is a set of the toolkit's bits, of which the box
// looks at three: exactly wxOK (4) is the one-button form, whose only button reads "OK";
// wxCANCEL (16) shows "Cancel"; wxNO_DEFAULT (128) makes "No" the default button with the focus.
// Any other style shows "Yes" and "No"; the other bits (centre, icons, stay-on-top) are accepted and
// ignored, and no icon is ever shown. ShowModal returns yes_result (5103, which is wxID_YES) for the
// first button, also in the OK form, no_result (5104, wxID_NO) for "No", and wxID_CANCEL (5101)
// for "Cancel" or the close box. The title is "Vantorell: " followed by the given title. The box
// opens where the last one was left (the shared "/dialog_message/" "posx" and "posy", default 50)
// and stores its position when it goes. GUI thread only; the frame loop waits while it is up.

#include <wx/dialog.h>

class wxButton;
class wxStaticText;

class qel_messagebox : public wxDialog {
public:
    enum { yes_id = 6999, no_id = 7001, yes_result = 5103, no_result = 5104 };

    qel_messagebox(wxWindow* parent, const wxString& text, const wxString& title, long style);
    ~qel_messagebox() override;

    int ShowModal() override;

    // The first button ends the run with 5103, "No" with 5104.
    virtual void on_yes(wxCommandEvent& event);
    virtual void on_no(wxCommandEvent& event);

    wxButton* first_button() const { return yes; }
    wxButton* no_button() const { return no; }
    wxButton* cancel_button() const { return cancel; }
    wxStaticText* message_label() const { return label; }

private:
    wxStaticText* label = nullptr;
    wxButton* yes = nullptr;
    wxButton* no = nullptr;
    wxButton* cancel = nullptr;
};
