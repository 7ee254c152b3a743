#pragma once
// The About dialog of the settings menu: the page "Hints" explains the markers behind the labels
// of the settings dialogs, the page "About" names the product, its version and build and the
// libraries it uses. Its texts are not translated. OK and Cancel end it; the opener remembers its
// position ("/dialogAbout/") after OK only. GUI thread only.

#include <wx/dialog.h>

class wxNotebook;
class wxStaticText;

class qel_dialog_about : public wxDialog {
public:
    // The title is always "About Vantorell".
    qel_dialog_about(wxWindow* parent, const wxString& title);

    int ShowModal() override;

    // The texts of the two pages.
    static wxString hints_text();
    static wxString about_text();

    wxNotebook* notebook = nullptr;
};
