#pragma once
// A layer: one slot of a track that shows one clip with its own picture transform and blend mode.

#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

class qel_clip;
class qel_track;

class qel_layer : public qel_widget {
public:
    qel_layer() = default;
    ~qel_layer() override = default;
    int type_id() const override { return 6; }

    // The clip the layer shows; empty when it shows nothing.
    qel_ptr<qel_clip> get_clip() const { return clip; }
    void set_clip(const qel_ptr<qel_clip>& shown) { clip = shown; }
    // Tells the layer the track that owns it.
    void set_track(const qel_ptr<qel_track>& owner) { track = owner; }
    qel_ptr<qel_track> get_track() const { return track; }

    qel_ptr<qel_clip> clip;
    qel_ptr<qel_track> track;
    // Slot of the layer in its track, -33 when not placed; set by the track.
    int slot_index = -33;
};
