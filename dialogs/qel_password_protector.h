#pragma once
// The settings password guard: a small modal dialog asking for the password that protects the
// settings dialogs and the leaving of kiosk mode, and the check against the password file
// "password.txt" in the program's folder. Without that file nothing is protected.
//
// Only the first line of the file is read, byte for byte (blanks and tabs belong to the password).
// The program writes it as a salted scrypt hash,
//
//     $scrypt$ln=<log2 N>,r=<r>,p=<p>$<salt, hex>$<digest, hex>
//
// and the file readable by its owner only. Any other first line is a password in clear, as older
// files hold it; such a line is rewritten hashed the first time it unlocks. Comparisons take the
// same time however much of the text matches. An empty first line, a file that cannot be read, or
// a stored line whose work factor is dearer than ln=16, r=8, p=2 (64 MiB, four times our own work;
// logged) is unlocked by no entry. GUI thread only.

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
    // The step before a settings dialog: true without a password file; otherwise the guard asks
    // and the answer must be the password (nothing is checked before the operator answered).
    // False once the program is closing: a guard the shutdown closed counts as cancelled.
    static bool ask_to_unlock(wxWindow* parent);
    // Puts the text into the entry without showing the guard.
    void set_entry_text(const wxString& text);
    wxTextCtrl* get_entry() const { return entry; }

    // Asks for a new password ("Enter password"): a text stores it hashed, an empty text removes
    // the protection. True when a password file was written completely.
    static bool set_password();

    // The check itself: whether the entry unlocks the password file at path. A clear-text file that
    // it unlocks is rewritten hashed.
    static bool unlocks(const std::string& path, const std::string& entry);
    // Writes the hashed line for the password into path (atomically, owner-only). False when the
    // file could not be written.
    static bool store_password(const std::string& path, const std::string& password);
    // The hashed line for a password with a new random salt; empty when hashing failed.
    static std::string hash_line(const std::string& password);
    // "password.txt" in the program's folder.
    static std::string password_file();

private:
    wxTextCtrl* entry = nullptr;
};
