#pragma once
// The settings of one live input, opened from a row of the media dialog's device list: its state
// ("known", "unknown"; "fail" only as the list shows it), the capture width, height and rate, the
// deinterlacing of its pictures, and the settings the device itself offers (those its driver
// lists, or the test pattern's own), each as a spin, a check box or a choice.
//
// The dialog only shows and collects values; the media dialog stores them. GUI thread only.

#include "platform/video_capture.h"

#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

class wxCheckBox;
class wxChoice;
class wxControl;
class wxFlexGridSizer;
class wxSpinCtrl;
class wxStaticText;

// What a device's settings dialog shows and what the operator confirmed in it.
struct qel_livedevice_choice {
    std::string state;  // "known", "unknown" or "fail"
    int width = 0;
    int height = 0;
    int fps = 1;
    bool deinterlace = false;
    // The device's own settings and the values chosen for them, in the same order.
    std::vector<uint32_t> control_ids;
    std::vector<int32_t> control_values;
};

// Stores a device's confirmed size, rate and deinterlacing under its settings path and hands its
// own settings to the device (a refusal goes to the log).
void store_livedevice_choice(const std::string& name, const qel_livedevice_choice& chosen);

class qel_dialog_livedevice_settings : public wxDialog {
public:
    // Title "Live Devices" whatever is passed.
    qel_dialog_livedevice_settings(wxWindow* parent, const wxString& title);

    // Choosing "fail" selects "unknown": the operator cannot choose it.
    virtual void on_state_choice(wxCommandEvent& event);

    // Fills the dialog for the device: name, the shown values, and the device's own settings as
    // they are now.
    void show_choice(const std::string& name, const qel_livedevice_choice& shown);
    // What the dialog holds now.
    qel_livedevice_choice chosen() const;

    // A double click on a live clip: the dialog for an open device, without its state. OK
    // stores the values; a changed size, rate or deinterlacing takes effect when the device is
    // next opened.
    static void edit_open_device(wxWindow* parent, const std::string& name);

    // Adds a row for each of the device's own settings, showing their current values, and fits
    // the window again.
    void set_device_controls(const std::vector<platform::video_capture_control>& controls);
    // The value each of those rows holds now, in the order given.
    std::vector<int32_t> device_control_values() const;

    wxStaticText* name_label = nullptr;
    wxChoice* state_choice = nullptr;
    wxSpinCtrl* width_spin = nullptr;
    wxSpinCtrl* height_spin = nullptr;
    wxSpinCtrl* rate_spin = nullptr;
    wxCheckBox* deinterlace_check = nullptr;

private:
    wxFlexGridSizer* grid = nullptr;
    wxFlexGridSizer* control_grid = nullptr;
    std::vector<platform::video_capture_control> device_controls;
    std::vector<wxControl*> control_rows;
};
