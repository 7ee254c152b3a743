#pragma once
// The set: the show's list of cues. An ordered list of patches (snapshots of tracks) with a cue
// cursor that the transport buttons and remote controllers step through; at the same time the
// panel that draws the list and the document behind set files ("*.qls").
//
// A set file is an XML document with the root "VantorellSet_V2_0": first "Environment" (the
// tracks' and the renderer's state at saving time: "Tracks" with one "Track" per track, then
// "Render"), then one "VantorellPatch_V2_0" per patch in list order.
//
// With "optimus_destination" under "/io/optimus" set to 1 the three keys of the key panel step the
// cues (first, play, next) and its displays show the cues around the cursor after every cue
// command (show/key_panel_display.h).
//
// The patch list keeps an undo history of whole documents. Every change records the state it
// leaves behind (the first change also the state before it), so undo, redo and undo again walk
// between exactly the recorded lists.
//
// GUI thread only.

#include "compositing/compositing_seams.h"
#include "shell/process_wide.h"
#include "show/key_panel_display.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"

#include <tinyxml.h>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

class qel_patch;

class qel_set : public qel_widget,
                public process_wide<qel_set>,
                public qel_filesaveable,
                public qel_undoable<TiXmlDocument>,
                public key_panel_listener {
public:
    static constexpr int unset = -33;
    static constexpr const char* root_name = "VantorellSet_V2_0";
    static constexpr const char* default_set_name = ".lastset.qls";

    // Enters "/qel/set" and its buttons' addresses into the address grammar and fills the
    // compositing seams through which tracks and the layer manager reach the set.
    qel_set();
    // Deletes every patch and empties the seams.
    ~qel_set() override;
    int type_id() const override { return 9; }

    // Empties the removal queue, fills and outlines the box, then the transport buttons, the
    // scrollbar and the patches (position 0 at the bottom); a pending recall runs at the end.
    void draw() override;
    // Each frame, drawn or not: patches queued for removal go, and a pending recall whose time came
    // is recalled.
    void tick() override;
    // Release (code 1) of button 0 first, 1 play, 2 prev, 3 next.
    void on_command(float index, float value, float parameter, float code) override;
    // No argument selects the first cue; a number n selects cue n counted from 1. Other
    // arguments are refused.
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override;
    // Chooses a cue to recall after a delay: below 1 the value is read as a DMX level (v x 128 - 1,
    // recalled after "patchloadingdelay" under "/io/dmx/"), from 1 on as the position itself.
    void set_value(float v) override;
    void undo() override { qel_undoable<TiXmlDocument>::undo(); }
    void redo() override { qel_undoable<TiXmlDocument>::redo(); }

    // Cues.
    size_t patch_count() const { return patches.size(); }
    // Empty for a position outside the list.
    qel_ptr<qel_patch> patch_at(int i);
    // The patch becomes current; the cursor moves to it when it is in the list.
    void index_of_patch(qel_patch* patch);
    // The cursor one on (unset counting as -1), at most the last position; the patch there.
    qel_ptr<qel_patch> next_patch();
    void go_first();
    void go_prev();
    void go_next();
    // The next cue is recalled, on the next track unless it keeps running clips.
    void play_next();
    void preload_all_media();
    int cue_cursor() const { return cursor; }
    qel_ptr<qel_patch> current() const { return current_patch; }
    // Recalls the pending position once its delay has passed (see set_value); with immediately, a
    // position asked for without a delay is recalled now, so that commands arriving after it act on it.
    void load_pending_patch(bool immediately = false);

    // The key panel: key 1 goes to the first cue, 2 plays the next, 3 steps to the next, while the
    // set is the panel's destination.
    void on_key_panel_key(int key) override;
    static bool optimus_is_destination();
    // Key 1 shows the cue before the current one, key 2 the current, key 3 the next; then the
    // images go to the panel. Nothing unless the set is the destination and the panel device is.
    void update_optimus_keys();

    // The list.
    // A new patch holding n tracks, the active one first. With a current patch the operator may
    // replace a patch instead; otherwise the patch is named and appended.
    void store_patch(int n);
    // n from the keys: none 1, Shift 2, Shift and Control 3, Control alone 0.
    void store_patch_by_modifiers();
    void queue_removal(const qel_ptr<qel_patch>& patch);
    // Deletes the queued patches, the last queued first, and records the result.
    void remove_queued_patches();
    // Moves the patch to the target's place (before it upwards, after it downwards).
    void move_patch(const qel_ptr<qel_patch>& patch, const qel_ptr<qel_patch>& target);
    void remove_patch(qel_patch* patch);
    void clear_patches();
    // The operator's "Clear Set": every patch goes, as one undo step.
    void clear_set();
    void renumber_patches();

    // Documents.
    using qel_filesaveable::save;
    // Writes the environment and the patches, atomically.
    bool save(const std::string& file_name) override;
    // Reads a set file and appends its patches (the list is emptied first when load_set_file
    // asks). The file is read and checked completely before anything changes; a file that does
    // not parse or is no set is reported and changes nothing.
    bool load(const std::string& file_name) override;
    // Replaces the set with the file's; the set stays as it was when the file cannot be read.
    bool load_set_file(const wxString& name);
    // The main menu's "load set": an open dialog; a cancelled or failed load keeps the set.
    void open_set_with_restore();
    // Start-up and shutdown: by "type" under "/windows/defaultset/" (1 ".lastset.qls" in the
    // working folder, 2 the file "defaultsetpath"). A default set that exists but fails to load is
    // reported, and is never overwritten by the shutdown save.
    void load_default_set();
    void save_default_set();

    // Undo states: the patch list as a document.
    TiXmlDocument get_state() override;
    void set_state(TiXmlDocument state) override;

private:
    // A new patch appended to the list (not yet numbered).
    qel_patch* append_new_patch();
    // Records the state before the first change, so that the first undo has a state to go to.
    void record_state_before_change();
    void record_state_after_change();
    // The document's patch elements and environment applied; the list is emptied first when asked.
    void apply_set_document(const TiXmlElement& root, bool clear_first);
    void draw_panel();
    void show_patch_on_optimus_key(key_panel_display& panel, int position, int key);

    std::vector<qel_patch*> patches;
    std::vector<qel_ptr<qel_patch>> removal_queue;
    qel_scrollbar scrollbar;
    qel_stepfirstbutton first_button;
    qel_playbutton play_button;
    qel_stepprevbutton prev_button;
    qel_stepnextbutton next_button;
    int64_t pending_since = unset;
    int pending_index = unset;
    int pending_delay = unset;
    int last_recalled = unset;
    qel_ptr<qel_patch> current_patch;
    int cursor = unset;
    // load() empties the list before it applies a file that it read and checked.
    bool clear_before_loading = false;
    // The default set exists but did not load: it stays on disk.
    bool default_set_damaged = false;
};

// The set keeps the patches the tracks recall and store; nothing while there is no set.
class set_patch_store final : public qel_patch_store {
public:
    void patch_recalled(qel_track_snapshot* patch) override;
    void store_patch(int tracks) override;
    void store_patch_by_modifiers() override;
};
