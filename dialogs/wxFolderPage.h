#pragma once
// A wizard page that asks for a folder: the wizard's caption, a field showing the folder and a
// "..." button that opens a folder browser. The folder last chosen on any such page is kept under
// "/filesaving/lastfile/wxfolderwizard" ("lastdirname", at first the home folder) and offered the
// next time. Only the browser's choice changes the folder; the page's own check passes while the
// field is not empty. A wizard may derive its own page and replace the check.

#include <wx/string.h>
#include <wx/wizard.h>

class wxTextCtrl;

class wxFolderPage : public wxWizardPageSimple {
public:
    wxFolderPage(wxWizard* wizard, const wxString& caption);

    bool TransferDataFromWindow() override;
    // The "..." button: a folder browser from the folder; OK takes its choice and stores it at once.
    void on_folder_button(wxCommandEvent& event);
    // Takes a folder as the browser's OK would (the field shows it, the setting keeps it).
    void choose_folder(const wxString& chosen);

    wxTextCtrl* path_field = nullptr;
    // The folder chosen; the owning wizard reads it.
    wxString folder;
    wxString settings_path;
};
