#pragma once
// The IO settings dialog ("Settings" / "Input and Output"): the event maps of the IO devices and
// the settings of OSC, the serial bridge, DMX and Art-Net, the e:cue output, MIDI, the audio
// analyser, the audio devices, the Wii remote and the key panel.
//
// edit_io_settings is the menu command: it passes the password guard, fills the controls from the
// settings, runs the dialog and, on OK only, writes every setting back. Apart from "Reopen" on the
// audio page and the OSC receive socket (rebound at once when its port or switch changed), the
// devices read what the dialog stores when they next start.
//
// The event-map page works on a private copy of one device's mapping lines and hands the copy back
// to the device only after the operator agrees ("Use Event Map Changes?"); a learned event reaches
// the page through the device's learn display, which it fills in its tick. GUI thread only.
// Where the operations live: qel_IOdialog.cpp (frame, pages, settings), qel_IOdialog_events.cpp
// (the event-map page).

#include "control/qel_iomapline.h"

#include <tinyxml.h>
#include <wx/dialog.h>

#include <string>
#include <vector>

class qel_config;
class qel_iobase;
class wxBookCtrlEvent;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxListBox;
class wxListCtrl;
class wxListEvent;
class wxNotebook;
class wxRadioBox;
class wxScrollEvent;
class wxSlider;
class wxSpinCtrl;
class wxTextCtrl;

class qel_IOdialog : public wxDialog {
public:
    // The title given is replaced by the dialog's own.
    qel_IOdialog(wxWindow* parent, const wxString& title);
    // Asks about uncommitted event-map edits, then forgets the learn requests of its controls.
    ~qel_IOdialog() override;

    // Every setting of the pages into its control; missing settings are written with their defaults.
    void fill_from_settings(qel_config& config);
    // Every control back into its setting (after OK).
    void store_settings(qel_config& config);

    // The texts of the nine actions, by type.
    static const std::vector<wxString>& action_names();
    // An address box's text as stored: the part before its first "/" or blank.
    static wxString stored_address(const wxString& text);
    // The devices the event-map page offers, in the order of its choice ("DMX", "Midi", "Keyboard",
    // "Wii", "Timer", "Tuio"); null where a device does not exist.
    static qel_iobase* device_at(int index);

    // Event-map page.
    void on_device_choice(int index);
    void load_lines();
    void refresh_list();
    void on_line_selected(int row);
    void on_type_changed();
    void on_learn();
    void on_apply();
    void on_add_line();
    void on_delete_line();
    void swap_lines(int i, int j);
    void on_load();
    void on_save();
    // "Save as HTML": the lines as they stand in the editor into the file the operator names.
    void export_html();
    // Writes the export of the editor's lines to the file; false when it could not be written.
    bool write_html(const std::string& file_name) const;
    // Hands the edited lines to the device after the question; only when something changed.
    void commit_event_map();
    // The element "unused_vehicle" with one "iomapline" per edited line, as commit hands it over.
    TiXmlElement lines_element() const;

    // Audio page.
    void fill_audio_devices();
    void on_reopen_audio();

    // The editor's state.
    qel_iobase* device = nullptr;
    std::vector<qel_iomapline> lines;
    int selected_row = -1;
    bool changed = false;

    wxNotebook* notebook = nullptr;

    // Event-map page.
    wxChoice* device_choice = nullptr;
    wxListCtrl* line_list = nullptr;
    wxButton* learn_button = nullptr;
    wxTextCtrl* event_text = nullptr;
    wxChoice* event_suggestions = nullptr;
    wxComboBox* receiver_box = nullptr;
    wxComboBox* type_box = nullptr;
    wxComboBox* time_box = nullptr;
    wxComboBox* value_box = nullptr;
    wxTextCtrl* script_text = nullptr;
    wxCheckBox* console_check = nullptr;

    // DMX/Artnet page.
    wxCheckBox* enttec_check = nullptr;
    wxCheckBox* soundlight_check = nullptr;
    wxCheckBox* dedmx_check = nullptr;
    wxCheckBox* artnet_check = nullptr;
    wxTextCtrl* artnet_interface = nullptr;
    wxSpinCtrl* artnet_port = nullptr;
    wxSpinCtrl* artnet_subnet = nullptr;
    wxTextCtrl* artnet_short_name = nullptr;
    wxTextCtrl* artnet_long_name = nullptr;
    wxRadioBox* merge_mode = nullptr;
    wxCheckBox* percent_check = nullptr;
    wxCheckBox* ecue_check = nullptr;
    wxTextCtrl* patchelor_file = nullptr;

    // OSC page.
    wxCheckBox* receive_check = nullptr;
    wxSpinCtrl* receive_port = nullptr;
    wxCheckBox* dump_check = nullptr;
    wxCheckBox* ignore_clear_check = nullptr;
    wxCheckBox* rs232_check = nullptr;
    wxSpinCtrl* com_port = nullptr;
    wxCheckBox* translate_int_check = nullptr;
    wxCheckBox* send_check = nullptr;
    wxSpinCtrl* send_port = nullptr;
    wxComboBox* send_host = nullptr;
    wxTextCtrl* filter_text = nullptr;
    wxCheckBox* timesync_check = nullptr;
    wxComboBox* broadcast_host = nullptr;
    wxCheckBox* forward_check = nullptr;
    wxCheckBox* reply_check = nullptr;
    wxSpinCtrl* reply_port = nullptr;
    wxComboBox* reply_host = nullptr;

    // MIDI/Generators page.
    wxListBox* midi_list = nullptr;
    wxCheckBox* note_on_off_check = nullptr;
    wxCheckBox* motor_fader_check = nullptr;
    wxCheckBox* mtc_check = nullptr;
    wxCheckBox* timecode_check = nullptr;
    wxCheckBox* analyzer_check = nullptr;
    wxSpinCtrl* audio_controls = nullptr;
    wxCheckBox* beat_loop_check = nullptr;
    wxRadioBox* beat_type = nullptr;

    // Audio Devices page.
    wxCheckBox* open_audio_check = nullptr;
    wxChoice* output_choice = nullptr;
    wxChoice* input_choice = nullptr;
    wxChoice* rate_choice = nullptr;
    wxSlider* latency_slider = nullptr;
    wxButton* reopen_button = nullptr;
    wxCheckBox* cascading_check = nullptr;
    wxCheckBox* silent_check = nullptr;

    // Optimus/Wii page.
    wxCheckBox* wii_check = nullptr;
    wxCheckBox* optimus_check = nullptr;
    wxRadioBox* optimus_destination = nullptr;

private:
    wxWindow* build_events_page(wxWindow* parent);
    wxWindow* build_dmx_page(wxWindow* parent);
    wxWindow* build_osc_page(wxWindow* parent);
    wxWindow* build_midi_page(wxWindow* parent);
    wxWindow* build_audio_page(wxWindow* parent);
    wxWindow* build_wii_page(wxWindow* parent);
    void on_patchelor_file();
    // "Show Javascript Console": shows the console (the keyboard going back to the main window) or
    // hides it.
    void show_console(bool shown);
    void on_key(wxKeyEvent& event, int pressed);
};

// The menu command: guard, fill, modal run, store on OK. Returns the modal result (wxID_CANCEL
// when the guard stayed locked).
int edit_io_settings(wxWindow* parent);
