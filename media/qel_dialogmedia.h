#pragma once
// The "Media Settings" dialog: a notebook of the settings the media engine reads when it opens
// media (movies, Flash, picture sequences, pictures), the live inputs found at start with their
// capture size and rate, the program's virtual camera (on or off, its frame size in the registry
// that the capture filter reads, the internal feedback path), the Jitter bridges and the look of
// text media.
//
// Two kinds of values: the switches of a media kind (and the image size controls, the live and
// virtual camera switches, the text font and colours) are stored the moment they change, and
// Cancel keeps them; everything else is filled by fill_on_ok_controls and stored by
// write_on_ok_settings, which the opener calls only when the dialog ends with OK.
//
// GUI thread only.

#include "media/qel_dialog_livedevice_settings.h"

#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

class wxCheckBox;
class wxListCtrl;
class wxListEvent;
class wxRadioBox;
class wxSlider;
class wxSpinCtrl;
class wxStaticText;
class wxFont;
class wxColour;

// The live inputs the dialog lists and tries: the media manager's in the program.
class qel_live_device_list {
public:
    virtual ~qel_live_device_list() = default;
    // One entry per device found at start, in the order found.
    virtual std::vector<std::string> found_devices() = 0;
    // Opens the device (the main GL context current); true when it is open, now or before.
    virtual bool open_device(const std::string& name) = 0;
};

class qel_dialogmedia : public wxDialog {
public:
    // `devices` null: the media manager's list.
    qel_dialogmedia(wxWindow* parent, const wxString& title, qel_live_device_list* devices = nullptr);
    ~qel_dialogmedia() override;

    // The text page's buttons.
    virtual void on_choose_font(wxCommandEvent& event);
    virtual void on_choose_background_colour(wxCommandEvent& event);
    virtual void on_choose_text_colour(wxCommandEvent& event);

    // Immediate handlers.
    void on_avi_open(wxCommandEvent& event);
    void on_quicktime_open(wxCommandEvent& event);
    void on_swf_open(wxCommandEvent& event);
    void on_swf_handler(wxCommandEvent& event);
    void on_imagesequences_open(wxCommandEvent& event);
    void on_imagesequences_shrink(wxCommandEvent& event);
    void on_imagesequences_maxedge(wxCommandEvent& event);
    void on_images_open(wxCommandEvent& event);
    void on_images_shrink(wxCommandEvent& event);
    void on_images_maxedge(wxCommandEvent& event);
    void on_live_open(wxCommandEvent& event);
    void on_live_ignoreunknown(wxCommandEvent& event);
    void on_live_device_activated(wxListEvent& event);
    void on_virtual_open(wxCommandEvent& event);

    // The "Sample" label in the stored text font.
    void update_text_sample();

    // The opener's part: fills the controls stored on OK from the configuration store, then runs
    // the three enable handlers once.
    void fill_on_ok_controls();
    // Stores the dialog's position and every on-OK value, the device states and the registry
    // size.
    void write_on_ok_settings();

    // Step after a device's settings dialog ended with OK: stores size, rate and deinterlacing,
    // sets the device's own settings, tries the device when it is set to "known", and refreshes
    // the row. True when the confirmed values differ from those the row showed (the restart
    // question is asked).
    bool apply_device_choice(long row, const qel_livedevice_choice& shown, const qel_livedevice_choice& chosen);

    // Set when the operator answered "Restart now?" with Yes; the opener then stores the
    // settings and closes the program.
    bool restart_requested = false;

    // Pages "Avi / Qt", "Flash Movies", "Imagesequence", "Pictures".
    wxCheckBox* avi_open = nullptr;
    wxCheckBox* avi_prefer_external = nullptr;
    wxCheckBox* quicktime_open = nullptr;
    wxCheckBox* quicktime_prefer_external = nullptr;
    wxSpinCtrl* preloaded_decoders = nullptr;
    wxCheckBox* swf_open = nullptr;
    wxRadioBox* swf_handler = nullptr;
    wxSlider* swf_aslimit = nullptr;
    wxCheckBox* imagesequences_open = nullptr;
    wxRadioBox* imagesequences_shrink = nullptr;
    wxSpinCtrl* imagesequences_maxedge = nullptr;
    wxStaticText* imagesequences_maxedge_label = nullptr;
    wxCheckBox* images_open = nullptr;
    wxRadioBox* images_shrink = nullptr;
    wxSpinCtrl* images_maxedge = nullptr;
    wxCheckBox* images_glcompress = nullptr;
    // "Live Devices".
    wxCheckBox* live_open = nullptr;
    wxListCtrl* device_list = nullptr;
    wxCheckBox* live_ignoreunknown = nullptr;
    wxSpinCtrl* max_frame_queue = nullptr;
    wxCheckBox* show_settings_dialog = nullptr;
    // "Virtual Camera".
    wxCheckBox* virtual_open = nullptr;
    wxSpinCtrl* virtual_width = nullptr;
    wxSpinCtrl* virtual_height = nullptr;
    wxCheckBox* pure_internal = nullptr;
    // "Jitter / PD".
    wxSpinCtrl* jitter_bridges = nullptr;
    // "Supertitle Text".
    wxStaticText* text_sample = nullptr;
    wxSlider* text_bg_alpha = nullptr;
    wxSpinCtrl* text_anchor_v = nullptr;
    wxRadioBox* text_valignment = nullptr;
    wxSpinCtrl* text_anchor_h = nullptr;
    wxRadioBox* text_halignment = nullptr;

protected:
    // The platform's choosers over the main window; false when the operator cancels.
    virtual bool ask_font(const wxFont& initial, wxFont& chosen);
    virtual bool ask_colour(const wxColour& initial, wxColour& chosen);
    // Shows a device's settings dialog filled with `shown`; false unless it ends with OK.
    virtual bool ask_device_choice(const std::string& name, const qel_livedevice_choice& shown,
                                   qel_livedevice_choice& chosen);
    // "Restart now?" with Yes and No; true for Yes.
    virtual bool ask_restart();

private:
    void fill_device_list();
    void choose_colour(bool background);

    qel_live_device_list* devices;
    qel_live_device_list* own_devices = nullptr;
};
