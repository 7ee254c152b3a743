#pragma once
// "DMX Grabber": the fixture layout of a DMX grabber in DMX mode. Five numbers (pixel columns and
// rows, channels before and after the colour in every sub-fixture) and the start channel rebuild
// the grabber's fixture record (dmx_fixture_layout); a map of the universe marks the runs, and the
// record is loaded from and saved to fixture files ("*.qel_dmx_fixture"). In universe mode (a
// grabber that sends Art-Net) only the first universe can be changed. A layout larger than one
// universe is warned about at every change. Centred on its parent; no settings. GUI thread only.

#include "dialogs/dmx_fixture_layout.h"

#include <wx/dialog.h>

class wxButton;
class wxGrid;
class wxSpinCtrl;
class wxStaticText;

class qel_dialogdmxgrabber : public wxDialog {
public:
    // The title is always "DMX Grabber".
    qel_dialogdmxgrabber(wxWindow* parent, const wxString& title);

    // The record the dialog edits (not owned); Load and Save do nothing without one.
    void attach_fixture(t_fixture* record) { fixture = record; }
    // Only the start field stays enabled, as "DMX Start Universe", 0..254.
    void set_universe_mode();
    bool in_universe_mode() const { return universe_mode; }
    // The fields from the record (nothing when it has no sub-fixture), then the map.
    void show_layout();
    // The record from the fields.
    void build_layout();
    void update_preview();
    // The fields' values, each within its range.
    dmx_fixture_layout layout() const;

    // Keeps the frame loop still while the dialog is up.
    int ShowModal() override;

    wxSpinCtrl* size_x_field() const { return size_x; }
    wxSpinCtrl* size_y_field() const { return size_y; }
    wxSpinCtrl* start_field() const { return start; }
    wxSpinCtrl* before_field() const { return before; }
    wxSpinCtrl* after_field() const { return after; }
    wxGrid* map() const { return grid; }

private:
    void on_load_fixture();
    void on_save_fixture();

    t_fixture* fixture = nullptr;
    bool universe_mode = false;
    wxSpinCtrl* size_x = nullptr;
    wxSpinCtrl* size_y = nullptr;
    wxSpinCtrl* start = nullptr;
    wxSpinCtrl* before = nullptr;
    wxSpinCtrl* after = nullptr;
    wxStaticText* start_label = nullptr;
    wxGrid* grid = nullptr;
};
