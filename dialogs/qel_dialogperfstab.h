#pragma once
// "Stability and Performance": how much the program reports, crash reports and the watchdog, and
// the frame loop's and renderer's performance settings (frame rate, vertical sync, output
// antialiasing, disk look-ahead, VJ or media-server mode, texture filtering, the media memory
// budget). fill() reads the controls from the settings store (a missing setting gets its default),
// write_back() stores them after "OK". The memory scheme and its amount are stored at once when
// the operator changes them, so they stay even when the dialog is cancelled. GUI thread only.

#include <wx/dialog.h>

class wxCheckBox;
class wxChoice;
class wxRadioBox;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

class qel_dialogperfstab : public wxDialog {
public:
    enum {
        crash_callback_id = 6999,
        set_password_id = 7001,
        watchdog_id = 7003,
        program_id = 7005,
        directory_id = 7006,
        vsync_id = 7007,
        framerate_id = 7009,
        antialiasing_id = 7011,
        lookahead_id = 7013,
        memory_scheme_id = 7015,
        memory_unit_id = 20016,
        memory_amount_id = 20017,
    };

    qel_dialogperfstab(wxWindow* parent, const wxString& title);

    // The controls from the store, then the watchdog and memory handlers once.
    void fill();
    // Every control back into the store (the position is the opener's).
    void write_back();

    // Program and directory fields follow "Enable watchdog(r)".
    void update_watchdog_controls();
    // Asks for a new settings password and stores it, or removes the protection.
    virtual void on_set_password();
    // The scheme's settings: "scheme" stored, the amount's range, value and unit.
    void on_memory_scheme();
    // The amount under the selected scheme's path.
    void store_memory_amount();

    wxChoice* log_level = nullptr;
    wxCheckBox* crash_callback = nullptr;
    wxCheckBox* watchdog = nullptr;
    wxTextCtrl* program = nullptr;
    wxTextCtrl* directory = nullptr;
    wxCheckBox* vsync = nullptr;
    wxSlider* framerate = nullptr;
    wxSlider* antialiasing = nullptr;
    wxSlider* lookahead = nullptr;
    wxRadioBox* vj_mode = nullptr;
    wxRadioBox* render_mode = nullptr;
    wxRadioBox* memory_scheme = nullptr;
    wxStaticText* memory_unit = nullptr;
    wxSlider* memory_amount = nullptr;
};
