#pragma once
// The windows settings dialog "Windows Startup Misc": a notebook of ten pages for the main and the
// output window, the start-up actions, the default clip and mouse wheel, the sun-time location and
// the daily timer, the defaults of layers, patches, tracks and grids, the SDI output and the dome
// projection correction. It only shows controls: its opener fills them from the settings and
// writes them back on OK (5100). Two controls act while it is open: the main window follows its
// position and size fields, and "do!" places the output window. GUI thread only.

#include "shell/qel_seam.h"

#include <wx/dialog.h>

#include <vector>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxNotebook;
class wxPanel;
class wxRadioBox;
class wxRadioButton;
class wxSlider;
class wxSpinCtrl;
class wxTextCtrl;

// The dome projection import wizard, which lives with the keystone warping above this folder.
class dome_wizard_runner {
public:
    virtual ~dome_wizard_runner() = default;
    // Runs the wizard modally over the parent; returns when it is closed.
    virtual void run_dome_wizard(wxWindow* parent) = 0;
};
extern qel_seam<dome_wizard_runner> dome_wizard_seam;

class qel_dialogwindows : public wxDialog {
public:
    static constexpr int ok_id = 5100;
    static constexpr int cancel_id = 5101;

    // parent: the main window, which the position and size fields of "Window UI" move (none: they
    // move nothing). output_window: the window "do!" places (none: "do!" does nothing). The title
    // is always "Windows Startup Misc".
    qel_dialogwindows(wxWindow* parent, const wxString& title, wxWindow* output_window = nullptr);

    // Enables the render size fields while "Different Rendering Size" is ticked.
    virtual void update_rendersize_controls();
    // The dome projection correction wizard, then the restart note when the correction is ticked.
    virtual void run_dome_correction_wizard();

    // Enables the main window fields while "Specify Size and Position" is selected.
    void update_mainwindow_controls();
    // Moves and sizes the main window to the four fields at once.
    void apply_mainwindow_geometry();
    // Moves the output window to its position fields, then gives it a client area of the size fields.
    void apply_outputwindow_geometry();
    // Enables the set path and its "..." while "Specific Set" is chosen.
    void update_startset_controls();
    void choose_startup_showfile();
    void choose_default_set();
    void choose_default_clip();

    // The values of the controls marked "(r)" as they are now are the ones the program runs with;
    // restart_setting_changed tells whether one of them differs from them afterwards.
    void note_restart_values();
    bool restart_setting_changed() const;

    wxNotebook* notebook = nullptr;
    // "Window UI"
    wxRadioButton* remember_placement = nullptr;
    wxRadioButton* specify_placement = nullptr;
    wxSpinCtrl* main_x = nullptr;
    wxSpinCtrl* main_y = nullptr;
    wxSpinCtrl* main_width = nullptr;
    wxSpinCtrl* main_height = nullptr;
    wxCheckBox* lock_window = nullptr;
    // "Window Output"
    wxCheckBox* open_output_window = nullptr;
    wxCheckBox* remove_decoration = nullptr;
    wxSpinCtrl* output_width = nullptr;
    wxSpinCtrl* output_height = nullptr;
    wxSpinCtrl* output_x = nullptr;
    wxSpinCtrl* output_y = nullptr;
    wxButton* place_output = nullptr;
    wxCheckBox* different_rendersize = nullptr;
    wxSpinCtrl* render_width = nullptr;
    wxSpinCtrl* render_height = nullptr;
    // "Misc"
    wxTextCtrl* default_clip = nullptr;
    wxComboBox* wheel_target = nullptr;
    wxSlider* wheel_sensitivity = nullptr;
    wxTextCtrl* latitude = nullptr;
    wxTextCtrl* longitude = nullptr;
    wxSpinCtrl* sun_trigger_delay = nullptr;
    wxTextCtrl* daily_trigger_time = nullptr;
    wxCheckBox* show_splash = nullptr;
    wxCheckBox* output_cursor = nullptr;
    // "SDI Output" (disabled)
    wxPanel* sdi_page = nullptr;
    wxCheckBox* sdi_enable = nullptr;
    wxChoice* sdi_signal_format = nullptr;
    wxChoice* sdi_data_format = nullptr;
    wxChoice* sdi_sync_source = nullptr;
    wxChoice* sdi_sync_type = nullptr;
    wxChoice* sdi_safe_area = nullptr;
    // "domeprojection"
    wxCheckBox* dome_correction = nullptr;
    // "Startup Actions"
    wxCheckBox* show_mode = nullptr;
    wxTextCtrl* startup_showfile = nullptr;
    wxRadioBox* startup_set = nullptr;
    wxTextCtrl* default_set_path = nullptr;
    wxButton* default_set_button = nullptr;
    wxTextCtrl* startup_command = nullptr;
    // "Layers"
    wxRadioBox* scale_mode = nullptr;
    wxRadioBox* repeat_mode = nullptr;
    wxTextCtrl* blit_mode = nullptr;
    wxTextCtrl* layer_positions = nullptr;
    wxSpinCtrl* layer_fadein = nullptr;
    wxSlider* layer_opacity = nullptr;
    wxCheckBox* layer_affect_preload = nullptr;
    wxCheckBox* layer_affect_preload_no_opacity = nullptr;
    wxCheckBox* clip_affect_preload = nullptr;
    // "Set"
    wxSpinCtrl* patch_fadein = nullptr;
    // "Track"
    wxSpinCtrl* track_count = nullptr;
    wxCheckBox* crossfade_on_start = nullptr;
    // "Preload/Playlist"
    wxSpinCtrl* preload_cols = nullptr;
    wxSpinCtrl* preload_rows = nullptr;
    wxSpinCtrl* playlist_cols = nullptr;
    wxSpinCtrl* playlist_rows = nullptr;
    wxSpinCtrl* max_fade_time = nullptr;

private:
    wxPanel* build_window_ui_page();
    wxWindow* build_window_output_page();
    wxPanel* build_misc_page();
    wxPanel* build_sdi_page();
    wxPanel* build_dome_page();
    wxPanel* build_startup_page();
    wxPanel* build_layers_page();
    wxPanel* build_set_page();
    wxPanel* build_track_page();
    wxPanel* build_grid_page();
    // The current values of the "(r)" controls, in one list.
    std::vector<long> restart_values() const;

    wxWindow* output_window = nullptr;
    std::vector<long> noted_restart_values;
    wxString noted_positions;
};
