#pragma once
// The track manager: the single owner of the show's tracks. It creates the configured number of
// tracks at start ("/qel/track/1" and on), keeps which track is active and which two tracks form
// the crossfade pair (their levels move against each other), reads the two mode files
// (mode_files.h) and hands their lists to tracks, layers and the renderer, and offers the
// track-level services: show a clip as a layer, remove and reorder layers, build and resolve
// remote addresses of widgets inside layers and clips, and collect the values of the remote state.
//
// Its own value selects the active track: 1 or more selects track floor(x) (counted from 1, past
// the last meaning the last), below 1 the fraction x of the tracks.
//
// One object, made after the widget registry (instance()). GUI thread only.

#include "shell/process_wide.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;
class qel_clip;
class qel_layer;
class qel_track;
class qel_track_snapshot;

class qel_trackmanager : public qel_widget, public process_wide<qel_trackmanager> {
public:
    // Track index meaning "the active track" (add_clip_as_layer).
    static constexpr int active_track = -33;

    // The most tracks the settings may ask for, as the settings dialog offers.
    static constexpr int max_configured_tracks = 4;

    // Reads the mode files ("Wipe modes file corrupt, please re-install" or "Layer modes file
    // corrupt, please re-install" when one cannot be read), creates "track_count" tracks (under
    // "/windows/misc/", default 2, 1 to 4) and, with "crossfadeonstart" (default on) and two
    // or more tracks, pairs the first two so that track 1 shows and track 2 is faded out.
    qel_trackmanager();
    // Deletes the tracks.
    ~qel_trackmanager() override;
    int type_id() const override { return 13; }
    // The tracks side by side in equal columns.
    void draw() override;
    void set_value(float x) override;

    // Tracks.
    qel_ptr<qel_track> get_track(int i) const;
    qel_ptr<qel_track> get_active_track() const;
    int get_track_count() const { return static_cast<int>(tracks.size()); }
    int get_active_track_index() const { return active_track_index; }
    // The track's index, 0 when it is not a track of this manager.
    int index_of_track(const qel_track* track) const;
    // The track's index becomes the active index; a track not in the list changes nothing.
    void set_active_track(const qel_track* track);
    // Any index past the last (every negative one too) selects the last track.
    void set_active_track_index(int i);
    bool is_active_track(const qel_track* track) const;

    // Mode lists.
    std::vector<std::string> get_layer_modes() const { return layer_mode_names; }
    std::vector<std::string> get_wipemode_names() const { return wipemode_names; }
    // Template min(i, count - 1); the built-in Normal blend when there is none.
    std::string get_layer_mode_template(unsigned i) const;

    // The active track's layers.
    int count_active_track_layers() const;
    qel_ptr<qel_layer> get_active_track_layer(int i) const;
    qel_ptr<qel_layer> get_active_layer() const;
    int get_active_track_active_slot() const;
    void set_active_track_active_slot(int i);
    void swap_active_track_layers(int a, int b);
    bool clear_active_track_slot(int i);
    bool remove_layer_from_active_track(const qel_ptr<qel_layer>& layer);
    // A "Track" element received over the network, for the active track (load base: the frame
    // time): the settings it carries (the "Value" attribute, "Layermodes", "Crossfade", as the
    // track saves itself) are taken; the layers are replaced by those of the element (clips and
    // layers, as patches store them and another server sends them) unless the element carries
    // settings and no layer or clip.
    void load_active_track_xml(const TiXmlElement* element);
    // Every layer of the active track (each with its clip) appends its element to the "Track"
    // element.
    void save_active_track_layers_xml(TiXmlElement* element);

    // Shows the clip (possibly empty) as a layer of the track (an index, or -33 for the active
    // track) in the slot (an index, or -33 for the first free one), and makes that track active.
    // Empty when there is no such track or no free slot.
    qel_ptr<qel_layer> add_clip_as_layer(int track, int slot, const qel_ptr<qel_clip>& clip);
    bool remove_layer_from_track(const qel_ptr<qel_track>& track, const qel_ptr<qel_layer>& layer);
    // Deletes the layer at once from the track that holds it (the active track asked first).
    bool delete_layer(const qel_ptr<qel_layer>& layer);

    // Patches (qel_trackmanager_patches.cpp).
    // Loads the patch's "Track" elements, the first into the target track, each further one into
    // the track before the previous (wrapping); a patch of more tracks than the show has loads as
    // many as there are. Unless the patch keeps running clips, each loaded track takes the patch's
    // wipe mode and, for a fade-in time above 10 ms, fades its level in from 0 to 1 over that
    // time. The set then hears that the patch is current. A load that fails is reported ("track
    // cannot load patch"); the tracks loaded before it keep their new content.
    void loadPatch(qel_track_snapshot* patch, const qel_ptr<qel_track>& target);
    // Appends n tracks (at most all), the active track first, then the tracks before it, each with
    // its column of the patch's preview picture.
    void store_tracks_in_patch(int n, qel_track_snapshot& patch);

    // Every clip shown on a layer of a track prepares its frame (once per frame).
    void prepare_layer_clips();

    // The address of a widget that belongs to a layer or to the clip a layer shows, from its
    // owner: "/qel/track/t/layer/l/" followed by the widget's label, by "clip/" and the label, or
    // by "clip/effect/e/param/p" for an effect parameter (all numbers from 1); empty when the
    // owner is no layer or clip on a track.
    std::string osc_path_of_widget(const qel_widget* owner, const qel_widget* widget) const;
    // prefix + "trackmanager" = active index / track count, then each track's values under
    // prefix + "track/" + n + "/".
    void collect_values(std::map<std::string, float>& values, const std::string& prefix);

    // From the tracks' controls.
    // Swaps the track with its later (or earlier) neighbour, wrapping around.
    void move_track(bool later, const qel_ptr<qel_track>& track);
    void toggle_crossfade_track(const qel_ptr<qel_track>& track);
    // The partner of a crossfaded track takes 1 - x.
    void apply_crossfade(float x, const qel_ptr<qel_track>& track);
    // The track rebuilds its mixing program before its next pass; the remote state is marked
    // changed. Nothing once the program is shutting down.
    void mark_track_changed(const qel_ptr<qel_track>& track);

    // Fields.

    std::vector<qel_ptr<qel_track>> tracks;
    std::vector<std::string> layer_mode_templates;
    std::vector<std::string> layer_mode_names;
    std::vector<std::string> wipemode_names;
    std::string wipemode_source;
    int active_track_index = 0;
    std::deque<qel_track*> crossfade_pair;
    int track_count = 0;

private:
    void read_mode_files();
};
