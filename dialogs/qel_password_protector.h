#pragma once
// The settings password guard: a small modal dialog asking for the password that protects the
// settings dialogs and the leaving of kiosk mode, and the check against the password file
// "password.txt" in the program's folder. Without that file nothing is protected. Only the first
// line of the file is read, byte for byte (blanks and tabs belong to the password); an empty first
// line, or a file that cannot be read, is unlocked by no entry. GUI thread only.

#include <wx/dialog.h>

#include <string>

class wxTextCtrl;

class qel_password_protector : public wxDialog {
public:
    // The title is always "Password needed"; the guard shows over the program's top window.
    qel_password_protector(wxWindow* parent, const wxString& title);

    int ShowModal() override;

    // No password file, or the entry's text is the stored password.
    bool is_unlocked() const;
    // Puts the text into the entry without showing the guard.
    void set_entry_text(const wxString& text);

    // The check itself: whether the entry unlocks the password file at path.
    static bool unlocks(const std::string& path, const std::string& entry);
    // "password.txt" in the program's folder.
    static std::string password_file();

private:
    wxTextCtrl* entry = nullptr;
};
