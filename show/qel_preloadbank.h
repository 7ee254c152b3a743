#pragma once
// The preload bank: the grid of numbered preload places of the editor, each holding one preload
// clip. It offers the places' clips by index (0-based; place number 1 is index 0), empties them,
// fills them from a multi-file choice, draws the grid with a scroll bar and the place whose
// settings are open enlarged over it, and saves and loads itself as a preload file:
//
//   <vantorell_preload_file version="1918">
//     <clipdescription place="0" track_placement_index="0" layer_placement_index="0">
//       <Clip .../> <Layer clipid="..."/>
//     </clipdescription> ... one per place with media, in place order
//   </vantorell_preload_file>
//
// A file that does not parse leaves the bank as it was; files are written through a temporary
// file. A place whose movie does not open keeps its "clipdescription" as read and saves it back.
// At exit the bank is written to "./preload/default.qelpreload" in the program folder when that
// was the file loaded last, unless that file did not load (it does not parse, or has another root
// element): then it stays as it is, or, when the operator filled places since, it is kept beside
// as "default.qelpreload.damaged".
//
// A file loads in the background: load reads it and empties the bank, and the places fill over
// the next frames (load_waiting_places, from the editor's tick), in file order, while the load
// progress window shows how far it got. The movies are opened ahead on a thread of the media
// manager's (movie_open_ahead); a place takes its still at the in point before the next but one
// starts, so that at most two movie decoders are held for stills at a time. A place asked for by
// a trigger, a cue or a remote address (place_for_use) loads at once; a place that got media by
// other means meanwhile keeps it. Saving writes the places still waiting as they were read.
// GUI thread only.

#include "shell/qel_ptr.h"
#include "widgets/qel_button.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widget.h"

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TiXmlElement;
class qel_clip;
class qel_preloadclip;
class qel_preloadloadprogress;
class qel_preloadspacebase;

class qel_preloadbank : public qel_widget, public qel_filesaveable {
public:
    qel_preloadbank();
    ~qel_preloadbank() override;
    int type_id() const override { return 42; }
    void on_pointer_event(const qel_pointer_event&) override {}
    void on_command(float, float, float, float) override {}
    void draw() override;

    // The grid the settings may ask for, as the settings dialog offers it.
    static constexpr int max_configured_cols = 10;
    static constexpr int max_configured_rows = 100;

    // Makes cols x rows places numbered from 1, each sized to its preload clip's box.
    void build_places(int cols, int rows);
    // The preload clip of the place with that index, loaded at once when it still waits; empty when
    // out of range.
    qel_ptr<qel_clip> get_place_clip(int index)
    {
        if (index < 0 || static_cast<size_t>(index) >= place_clips.size()) {
            return qel_ptr<qel_clip>();
        }
        load_waiting_place(index);
        return place_clips[static_cast<size_t>(index)];
    }
    // The place's preload clip as it is now (it may still wait to load); null when out of range.
    qel_preloadclip* get_place(int index) const;
    // The place's preload clip to be used now: loaded at once when it still waits.
    qel_preloadclip* place_for_use(int index);
    size_t place_count() const { return places.size(); }
    // Every place opens the media "null" without asking: all places empty.
    void clear_places();
    // The multi-file choice, then the place number to start at; paths beyond the last place are
    // dropped.
    void import_media_files();
    // Opens the paths in the places from the index on, in order; returns how many were placed.
    int fill_places(const std::vector<std::string>& paths, int first_index);

    using qel_filesaveable::save;
    bool save(const std::string& file_name) override;
    // Reads the file and empties the bank; the places fill over the next frames. False (and the
    // bank as it was) for a file that does not parse.
    bool load(const std::string& file_name) override;
    // Each frame: takes the stills of the places loaded last, and loads the next waiting place
    // once its movie is open. GUI thread, GL context current.
    void load_waiting_places();
    // Loads every waiting place now, as a load that holds the GUI thread would; their stills
    // follow in the next frames.
    void finish_loading();
    // Places of the file loaded last still waiting to load, or waiting for their still.
    bool is_loading() const { return !waiting.empty() || !taking_stills.empty(); }
    size_t waiting_places() const { return waiting.size(); }
    // Places holding a movie decoder for their still at most, while a file loads.
    static constexpr size_t stills_at_once = 2;
    // At exit: writes the default preload file when it was loaded last, then deletes the places.
    void save_default_and_delete_places();
    // The program folder's "./preload/default.qelpreload".
    static std::string default_file_name();
    bool get_has_open_place() const { return has_open_place; }
    // Some place has media, or keeps the description of a movie that did not open.
    bool holds_anything() const;

    qel_button overlay_button;
    qel_scrollbar scrollbar;
    int rows = 0;
    int cols = 0;
    std::vector<std::unique_ptr<qel_preloadspacebase>> places;
    // The preload clips of the places, in place order.
    std::vector<qel_ptr<qel_clip>> place_clips;
    // The preload file loaded last (empty until a load).
    std::string file_name;
    bool has_open_place = false;

private:
    struct waiting_place {
        int index = 0;
        std::unique_ptr<TiXmlElement> description;
    };
    // Loads the place's waiting descriptions now.
    void load_waiting_place(int index);
    void load_description(waiting_place& next);
    // Ends a background load: nothing more waits, the progress window closes.
    void stop_loading();
    // The movie a description names; empty when none.
    static std::string movie_of(const TiXmlElement& description);

    // Files (normalised names) whose last load failed or found no preload file in them.
    std::set<std::string> unloaded_files;
    // The descriptions of the file loaded last not loaded yet, in file order.
    std::deque<waiting_place> waiting;
    // Places loaded while the file loads whose still has not come yet, and when each started.
    std::vector<std::pair<int, int64_t>> taking_stills;
    // The movie the next waiting place waits for, once the progress window names it.
    std::string movie_named_waiting;
    size_t descriptions_read = 0;
    size_t descriptions_loaded = 0;
    int64_t load_base = 0;
    int64_t load_started_ms = 0;
    std::unique_ptr<qel_preloadloadprogress> progress_window;
};
