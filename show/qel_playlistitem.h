#pragma once
// A cel: one cell of a playlist grid, at a column and a row, holding one action that runs when the
// grid's cue reaches its row:
//
//   0 empty                 nothing
//   1 "Trigger Clip"        a preload clip (or a text) on a new layer of the active track
//   2 "Fade Clip"           fades the layers this column started to a value
//   3 "Auto advance"        advances the cue after a time
//   4 "Clear Clip"          removes the layers this column started
//   5 "IO Command"          runs a line of simulated IO events
//   6 "Load Keystone"       loads a keystone file
//   7 "Time Condition"      (column 0) jumps the cue when the time of day is before/after a time
//   8 "Date Condition"      (column 0) the same with a date
//
// A cel that started a layer keeps it (every cel its own layer, also when two cels trigger the
// same preload), watches its clip's end through conditions on the clip, fades it out when the cue
// moves past its row and removes it when asked. The end notifications come back as on_command
// indices 19 to 22.
//
// All cels share one set of editing controls, made with the first cel and deleted with the last;
// the grid's selected cel loads its values into them and hears every change (indices 0 to 18,
// qel_playlistitem_editing.cpp). A right click opens the context menu that sets the action and
// edits the grid; a cel dragged onto another is copied or moved there, onto the deletion area it
// is emptied.
//
// The "PlaylistItem" element stores every setting; numbers are read and written without the
// locale, so a file reads the same on every machine. GUI thread only.

#include "shell/qel_ptr.h"
#include "widgets/qel_textbutton.h"

#include <cstdint>
#include <string>

class qel_clip;
class qel_layer;
class qel_playlistcontainer;
class qel_preloadclip;
struct qel_cel_editors;

class qel_playlistitem : public qel_textbutton {
public:
    enum action_type {
        action_none = 0,
        action_trigger = 1,
        action_fade = 2,
        action_auto_advance = 3,
        action_clear = 4,
        action_io_command = 5,
        action_keystone = 6,
        action_time_condition = 7,
        action_date_condition = 8,
    };
    // Listener indices of the end notifications.
    enum notification {
        fade_out_due = 19,
        clip_ended = 20,
        advance_due = 21,
        end_clip_reached = 22,
    };
    // Context-menu entries.
    enum menu_id {
        menu_trigger = 20000,
        menu_fade = 20001,
        menu_clear_clips = 20002,
        menu_auto_advance = 20003,
        menu_io_command = 20004,
        menu_keystone = 20005,
        menu_time_condition = 20006,
        menu_date_condition = 20007,
        menu_insert_cel = 20008,
        menu_insert_row = 20009,
        menu_remove_cel = 20010,
        menu_remove_row = 20011,
        menu_insert_column = 20012,
        menu_remove_column = 20013,
        menu_clear_cel = 20014,
    };
    static constexpr int no_preload = -33;

    // An empty cel of the grid at (column, row); the first cel makes the shared editing controls.
    qel_playlistitem(qel_playlistcontainer* grid, int column, int row);
    // The last cel deletes the shared editing controls.
    ~qel_playlistitem() override;
    static constexpr int type_number = 27;
    int type_id() const override { return type_number; }

    // Every field back to its empty value (action 0); grid, position and layer stay.
    void reset();
    // The action of the cel (the cue reached its row).
    void run();
    // The cue moved past the cel's row: a trigger's clip fades out, unless a later trigger of the
    // column is to take over.
    void release();
    // A running "manual, end clip" clip plays to its end, then the grid advances.
    void play_to_end();
    // The layer leaves its track, the cel's own pending callback goes.
    void stop();
    // The cel's own pending callback (the automatic advance) goes; no longer waiting.
    void drop_end_condition();
    // Pauses or resumes the running clip.
    void stop_or_resume(bool stop);
    // The triggered preload's media readies its decoders.
    void prepare_decoders();
    // Milliseconds shown for the cel: what is left of the running clip (or the preload's length),
    // a fade's time, the auto advance's remaining wait.
    int remaining_time();
    // The label for the cel's action, face, label and progress bar; the grid sets the face colour
    // first.
    void draw_cel();
    // The text the cel shows: the title of a text trigger, the preload's media name, the action's
    // name; an empty cel keeps its text.
    std::string shown_text();

    qel_ptr<qel_clip> get_running_clip() const;
    bool has_action() const { return action > 0; }
    bool is_manual_end_clip() const { return trigger_mode == "manual, end clip"; }
    // A non-empty pool draws the number afresh.
    void pick_preload_index();
    void pick_jump_amount();
    // The preload clip the cel triggers; null when the place does not exist. For use (a trigger,
    // decoders made ahead of the cue) a place still waiting in a loading bank loads at once.
    qel_preloadclip* preload_clip(bool for_use = false) const;

    void on_command(float index, float value, float parameter, float code) override;
    // "PlaylistItem" with every setting (see the .cpp).
    void save_xml(TiXmlElement* parent) override;
    // Reads the attributes present; a missing one leaves its field.
    void load_xml(const TiXmlElement* element, int64_t base) override;

    // Editing (qel_playlistitem_editing.cpp).

    // The cel's values into the shared controls, which then report to this cel.
    void load_into_editors();
    // The controls of the cel's action in the properties area; the cel's box is that area.
    void draw_properties();
    // Press or right press select the cel; a release over another cel copies or moves it there,
    // over the deletion area empties it; a right release opens the context menu.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The context menu's entry, as chosen.
    void choose_menu_entry(int id);
    // "Copy/Move entry?": Yes gives the target every setting of this cel (keeping its place) and,
    // without Shift, empties this one.
    void copy_or_move_to(qel_playlistitem& target);
    // One caption of the properties area, width wide; the drawing position moves past it.
    void draw_caption(const std::string& caption, float width);

    // The shared editing controls; null while no cel exists.
    static qel_cel_editors* editors();
    static int live_cels();

    // Fields.

    qel_playlistcontainer* container;
    int column;
    int row;
    qel_ptr<qel_layer> layer;
    int action = action_none;
    int fade_in_ms = 1000;
    int fade_out_ms = 1000;
    int repeat_count = 0;
    bool clear_on_end = true;
    std::string play_mode = "oneshot";
    std::string trigger_mode = "manual";
    std::string text_or_media = "media";
    std::string io_command;
    std::string keystone_file;
    int preload_index = no_preload;
    std::string preload_index_pool;
    std::string title_text;
    int jump_amount = 0;
    std::string jump_amount_pool;
    int64_t auto_start_ms = 0;
    int fade_time_ms = 1000;
    double fade_value = 0.0;
    // "Before" or "After", kept untranslated (the file's texts are read in English or the
    // current translation; the choice shows the translation).
    std::string when_token = "Before";
    std::string action_token;
    // "Go back" or "Go forward", likewise.
    std::string direction_token = "Go back";
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    int64_t date_ms = 0;
    // Milliseconds since midnight.
    int64_t time_ms = 0;
    bool flash = false;
    bool waiting = false;

private:
    // A change in one of the shared editing controls (indices 0 to 18).
    void on_editor_change(int index, int code);
    void trigger();
    void jump();
    void test_condition(int64_t now, int64_t moment);
    // Fades the layer's opacity linearly to the value over ms.
    void fade_layer(qel_layer& faded, double to, int ms);
    void place_end_conditions(qel_clip& clip);
    void load_keystone();
};

// The untranslated token a file text stands for: the text itself when it is one of the tokens,
// the token whose translation it is, else the text unchanged.
std::string playlist_token_of(const std::string& text);
