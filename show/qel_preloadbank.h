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
// as "default.qelpreload.damaged". GUI thread only.

#include "shell/qel_ptr.h"
#include "widgets/qel_button.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widget.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class qel_clip;
class qel_preloadclip;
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
    // The preload clip of the place with that index; empty when out of range.
    qel_ptr<qel_clip> get_place_clip(int index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= place_clips.size()) {
            return qel_ptr<qel_clip>();
        }
        return place_clips[static_cast<size_t>(index)];
    }
    // The same as a preload clip; null when out of range.
    qel_preloadclip* get_place(int index) const;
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
    bool load(const std::string& file_name) override;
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
    // Files (normalised names) whose last load failed or found no preload file in them.
    std::set<std::string> unloaded_files;
};
