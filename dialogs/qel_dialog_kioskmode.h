#pragma once
// The "Kiosk Mode" dialog that a click on the kiosk overlay opens: "End Kiosk Mode" leaves kiosk
// mode when the password field holds the settings password (or no password file exists); the
// dialog closes either way, and the close box keeps kiosk mode. The opener reads is_unlocked()
// afterwards. The list of shows of the kiosk menu file is not offered yet. GUI thread only.

#include <wx/dialog.h>

class wxTextCtrl;

class qel_dialog_kioskmode : public wxDialog {
public:
    enum { end_kiosk_mode_id = 7003 };

    // The title is always "Kiosk Mode".
    qel_dialog_kioskmode(wxWindow* parent, const wxString& title);

    int ShowModal() override;

    // "End Kiosk Mode" was pressed with the right password.
    bool is_unlocked() const { return unlocked; }
    wxTextCtrl* get_password_field() const { return password_field; }

    // Checks the password field and ends the modal run.
    void on_end_kiosk_mode(wxCommandEvent& event);

private:
    wxTextCtrl* password_field = nullptr;
    bool unlocked = false;
};
