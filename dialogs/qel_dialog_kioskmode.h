#pragma once
// The "Kiosk Mode" dialog that a click on the kiosk overlay opens. "Select show" lists the entries
// of the kiosk menu file "kioskmode.xml" in the program's folder (read anew at every opening):
// "Select" runs the chosen entry's IO commands, after the password guard when a password file
// exists, and closes the dialog; kiosk mode goes on. "End Kiosk Mode" leaves kiosk mode when the
// dialog's own password field holds the settings password (or no password file exists) and closes
// the dialog either way; Return in the field does the same. The close box keeps kiosk mode. The
// opener reads is_unlocked() afterwards. GUI thread only.
//
// The kiosk menu file is written by hand: any root element; each child element of it, whatever its
// name, is one entry, with the optional attributes "EntryTitle" (shown in the list),
// "EntryCommand" (the IO commands, separated by ",") and "EntryDescription".

#include "shell/qel_seam.h"

#include <wx/dialog.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class wxButton;
class wxChoice;
class wxTextCtrl;

struct qel_kiosk_entry {
    std::string title;
    std::string command;
    std::string description;
};

// A kiosk menu is a short list picked by hand. A longer file lists its first entries only, and a
// larger file is not read; either is logged with its budget.
constexpr size_t kiosk_menu_max_entries = 500;
constexpr uintmax_t kiosk_menu_max_bytes = 4u << 20;

// The entries of a kiosk menu file, in file order; none when the file is missing, not XML or
// larger than its budget.
std::vector<qel_kiosk_entry> read_kiosk_menu(const std::string& path);

// Where "Select" sends an entry's command text: the IO devices' simulated events.
class kiosk_commands {
public:
    virtual ~kiosk_commands() = default;
    virtual void run_io_commands(const std::string& text) = 0;
};

extern qel_seam<kiosk_commands> kiosk_commands_seam;

class qel_dialog_kioskmode : public wxDialog {
public:
    enum { show_choice_id = 6999, select_id = 7001, end_kiosk_mode_id = 7003 };

    // The title is always "Kiosk Mode". Reads the kiosk menu file.
    qel_dialog_kioskmode(wxWindow* parent, const wxString& title);

    int ShowModal() override;

    // "End Kiosk Mode" was pressed with the right password.
    bool is_unlocked() const { return unlocked; }
    const std::vector<qel_kiosk_entry>& get_entries() const { return entries; }
    wxTextCtrl* get_password_field() const { return password_field; }
    wxChoice* get_show_choice() const { return show_choice; }
    wxTextCtrl* get_description() const { return description; }

    // Shows the description of the chosen entry.
    virtual void on_show_chosen(wxCommandEvent& event);
    // Checks the password field and ends the modal run.
    virtual void on_end_kiosk_mode(wxCommandEvent& event);
    // Runs the chosen entry's commands (behind the password guard) and ends the modal run.
    virtual void on_select(wxCommandEvent& event);

private:
    std::vector<qel_kiosk_entry> entries;
    bool unlocked = false;
    wxChoice* show_choice = nullptr;
    wxTextCtrl* description = nullptr;
    wxButton* select = nullptr;
    wxTextCtrl* password_field = nullptr;
};
