#pragma once
// The track manager: the root panel that holds the tracks of the show.

#include "shell/process_wide.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <string>
#include <vector>

class qel_clip;
class qel_layer;
class qel_track;

class qel_trackmanager : public qel_widget, public process_wide<qel_trackmanager> {
public:
    // Track index meaning "the active track" (add_clip_as_layer).
    static constexpr int active_track = -33;

    // Creates "track_count" (under "/windows/misc/", default 2) tracks, addressed "/qel/track/1"
    // and on; the first becomes the active one. Tracks need the widget registry. Enters the track
    // manager's addresses into the address grammar (compositing_addresses.h).
    qel_trackmanager();
    // Deletes the tracks.
    ~qel_trackmanager() override;
    int type_id() const override { return 13; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box.
    void draw() override {}

    // Track i (0-based); empty when i is negative or not below the track count.
    qel_ptr<qel_track> get_track(int i) const;
    // The track at the active index; empty when that index names no track.
    qel_ptr<qel_track> get_active_track() const;
    int get_track_count() const { return static_cast<int>(tracks.size()); }
    int get_active_track_index() const { return active_track_index; }
    // The track's index becomes the active index; a track not in the list changes nothing.
    void set_active_track(const qel_track* track);

    // Shows the clip (which may be empty) as a layer of the track (a track index, or -33 for the
    // active track) in the slot (a slot number, or -33 for the first free one), and makes that
    // track the active one. Empty when there is no such track or no free slot.
    qel_ptr<qel_layer> add_clip_as_layer(int track, int slot, const qel_ptr<qel_clip>& clip);

    // The address of a widget that belongs to a layer or to the clip a layer shows, from its
    // owner: "/qel/track/t/layer/l/" followed by the widget's label, by "clip/" and the label, or
    // by "clip/effect/e/param/p" for an effect parameter (all numbers from 1); empty when the
    // owner is no layer or clip on a track.
    std::string osc_path_of_widget(const qel_widget* owner, const qel_widget* widget) const;

    std::vector<qel_ptr<qel_track>> tracks;
    int active_track_index = 0;
};
