#pragma once
// The layer manager: the root panel that shows the layer stack of the active track. One row per
// slot (slot 0 at the bottom) holds a preview button with the layer's current picture and the
// layer's Chain toggle; the active slot's button is drawn highlighted. Above the rows the panel
// shows the active layer's own panel, or, while the active track has no active layer, the
// snapshot controls that store the tracks as a patch of the set.
//
// The operator clicks a preview button to make its slot active, drops it on another preview
// button to swap the two slots, drops it on the deletion area to delete the layer, and drags the
// panel itself onto a patch or the set to take a snapshot. The panel owns no layers: every frame
// it asks the track manager for the active track's slots.
//
// Listener indices: 0 "Make Snapshot:", 1 and 2 snapshots of 2 and 3 tracks, 3 + s the preview
// button of slot s.
//
// One object, made after the track manager (instance()). GUI thread only.

#include "shell/process_wide.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_texturedbutton.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"

#include <wx/arrstr.h>

#include <vector>

class qel_layermanager : public qel_widget, public process_wide<qel_layermanager> {
public:
    static constexpr int snapshot_index = 0;
    static constexpr int first_preview_index = 3;

    // Eight preview buttons, the snapshot button and the choice of 1 .. track count tracks;
    // enters "/qel/layermanager" into the address grammar.
    qel_layermanager();
    // Deletes the preview buttons, the last first.
    ~qel_layermanager() override;

    int type_id() const override { return 5; }
    // Released over a patch or the set (the panel was dragged there): a snapshot with the track
    // count the modifier keys choose.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Box, rows, then the active layer's panel or the snapshot controls.
    void draw() override;
    // Releases (code 1) of the snapshot button and the preview buttons (see the class comment).
    void on_command(float index, float value, float parameter, float code) override;
    // Stores the value (clamped to 0..1); x of 1 or more makes slot trunc(x) - 1 active, x below 1
    // slot trunc(8 x value); a free or missing slot leaves no slot active.
    void set_value(float x) override;

    // The button's index in preview_buttons, or no_button.
    static constexpr int no_button = -33;
    int index_of_preview_button(const qel_widget* button) const;

    // Fields.

    std::vector<qel_ptr<qel_layerpreviewbutton>> preview_buttons;
    qel_choice2 snapshot_tracks;
    // "1 Track", "2 Tracks", ... up to the track count.
    wxArrayString snapshot_track_names;
    qel_textbutton snapshot_button;

private:
    void draw_rows();
    void draw_snapshot_controls();
};
