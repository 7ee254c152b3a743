#pragma once
// The playlist: the show's cue list, one or more grids of cels (qel_playlistcontainer) of which
// one is current, stepped row by row by the operator, by remote control or by incoming time code.
// It holds the transport controls, the labels of the current and the next row, the properties
// area where the selected cel shows its editing controls, the scroll bars, and it is the document
// saved as a playlist file:
//
//   <vantorell_playlist_file VantorellPlaylistVersion2="1918">
//     <VantorellPlaylistContainerVersion2>                 one per grid
//       <PlaylistContainerCol> <PlaylistItem .../> ... </PlaylistContainerCol>   one per column
//       <PlaylistContainerRowComment RowComment="1"/> ...                        one per row
//     </VantorellPlaylistContainerVersion2>
//   </vantorell_playlist_file>
//
// An older form of "playlistcontainer" elements with "playlistelement" rows is read too. A file is
// read and checked completely before it replaces the grids; one that does not parse is reported
// and the playlist stays as it was. Files are written through a temporary file.
//
// Transport controls, named children that remote addresses reach as "/qel/playlist/<name>"
// (any case): "GoToStart" 1007, "GoToPrev" 1008, "Play" 1009, "Pause" 1010, "GoToNext" 1011,
// "SkipToNext" 1012, "GoToCue" 1014 (a number moves the cue there and plays the row after it).
// A button runs on its release (the value 0 from outside).
//
// The three-key panel steps the playlist while "optimus_destination" under "/io/optimus" is 0 (the
// default; 1 gives the keys to the set): key 1 goes to the previous row, 2 plays, 3 goes to the
// next row, each bringing the playlist tab to the front. The keys show the selected cel and the
// cels above and below it: the preview of the preload clip each triggers, with its cue number and
// row comment.
//
// GUI thread only, except set_timecode_text.

#include "show/key_panel_display.h"
#include "show/qel_playlist_timecode.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"

#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class qel_playlistcontainer;

class qel_playlist : public qel_widget, public qel_filesaveable, public qel_playlist_timecode, public key_panel_listener {
public:
    enum command {
        start_command = 1007,
        previous_command = 1008,
        play_command = 1009,
        pause_command = 1010,
        next_command = 1011,
        skip_command = 1012,
        go_to_cue_command = 1014,
    };
    // The playlist's drawing area, in its own units.
    static constexpr float area_width = 30.0f;
    static constexpr float area_height = 30.0f;
    // Cels in one file at most (all grids together).
    static constexpr size_t cel_budget = 200000;

    // The controls, one grid of the configured size, the scroll bars sized to it; ticked every
    // frame.
    qel_playlist();
    ~qel_playlist() override;
    int type_id() const override { return 24; }

    void on_command(float index, float value, float parameter, float code) override;
    // Follows the time code that came in, and runs a requested advance.
    void tick() override;
    void draw() override;

    // Grids.
    qel_playlistcontainer* create_grid();
    void delete_grids();
    void set_current_grid(int index);
    qel_playlistcontainer* current_grid() const;
    size_t grid_count() const { return grids.size(); }
    qel_playlistcontainer* grid(size_t i) const { return i < grids.size() ? grids[i].get() : nullptr; }
    // Rebuilds every grid at the configured size ("Clear Playlist").
    void apply_grid_size();

    // Transport.
    void go_to_start();
    void go_to_previous();
    void go_to_next();
    void play();
    void skip_to_next();
    void toggle_pause();
    void stop_pending();
    void prepare_decoders();
    void update_labels();
    // The go-to-cue question ("Enter row number or name").
    void ask_for_cue();
    // The next tick advances the current grid (time-code jumps, condition cels).
    void request_advance() { advance_requested = true; }
    bool is_paused() const { return paused; }

    // Time code (any thread): stored under the lock, followed on the next tick.
    void set_timecode_text(const std::string& text) override;
    // Any thread: the next tick goes to the first cue and forgets both time codes.
    void request_goto_start() override;

    // The key panel's keys (1 previous, 2 play, 3 next) while the playlist is their destination.
    void on_io_event(int event);
    void on_key_panel_key(int key) override { on_io_event(key); }
    // The keys show the cels around the selected one (nothing without a selected cel).
    void update_optimus_keys();
    // Whether the key panel's keys are the playlist's ("optimus_destination" 0).
    static bool optimus_is_destination();

    // "Preload to Playlist": one column of the current grid from preload places or text lines,
    // with the playlist wizard for the choices.
    void create_from_preloads();

    // The document.
    using qel_filesaveable::save;
    bool save(const std::string& file_name) override;
    bool load(const std::string& file_name) override;

    // Fields.

    bool advance_requested = false;
    qel_playbutton play_button;
    qel_pausebutton pause_button;
    qel_stepnextbutton next_button;
    qel_skiptonextbutton skip_button;
    qel_stepprevbutton previous_button;
    qel_stepfirstbutton start_button;
    qel_internalvalueforwarding_textbutton go_to_cue_button;
    // In drawing order: start, previous, play, skip, pause, next.
    std::vector<qel_button*> transport;
    qel_textbutton time_label_1;
    qel_textbutton time_label_2;
    qel_textbutton name_label_1;
    qel_textbutton name_label_2;
    qel_panel properties_panel;
    int current = 0;
    std::vector<std::unique_ptr<qel_playlistcontainer>> grids;
    qel_scrollbar vertical_scrollbar;
    qel_scrollbar horizontal_scrollbar;
    bool paused = false;
    std::string handled_timecode = "XX:XX:XX:XX";

private:
    // The playlist's grids replaced by those of a parsed file's root element.
    bool read_grids(const TiXmlElement& root, std::vector<std::unique_ptr<qel_playlistcontainer>>& read);
    void reset_timecodes();
    void draw_grids();
    void draw_transport_lines();
    void show_cel_on_optimus_key(key_panel_display& panel, qel_playlistcontainer& grid, int column, int row, int key);

    std::atomic<bool> goto_start_requested{false};
    mutable std::mutex timecode_lock;
    std::string incoming_timecode = "XX:XX:XX:XX";
};
