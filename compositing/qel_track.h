#pragma once
// A track: one stack of up to eight layer slots, composited into a texture of its own. The track
// owns the layers in its slots.

#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <vector>

class qel_clip;
class qel_layer;

class qel_track : public qel_widget {
public:
    static constexpr int slot_count = 8;
    // Slot number meaning "none" (active slot) or "the first free one" (add_clip_as_layer).
    static constexpr int no_slot = -33;

    qel_track();
    // Deletes the layers of its slots.
    ~qel_track() override;
    int type_id() const override { return 11; }

    // The layer in that slot; empty when the slot is empty or the number, taken as unsigned, is
    // not below the slot count.
    qel_ptr<qel_layer> get_layer(int slot) const;
    // The layer in the active slot, possibly empty.
    qel_ptr<qel_layer> get_active_layer() const;
    int get_active_slot() const { return active_slot; }
    // The slot becomes the active one; an empty or unknown slot gives no active slot (-33).
    void set_active_slot(int slot);

    // Shows the clip (which may be empty) as a new layer in the slot: -33 picks the first free
    // slot (none free: empty result, nothing changes); any other number is held within 0..7 and a
    // layer already there is deleted. The new layer becomes the active one.
    qel_ptr<qel_layer> add_clip_as_layer(int slot, const qel_ptr<qel_clip>& clip);
    // Deletes the layer in the slot at once; nothing for an empty or unknown slot.
    void delete_slot(int slot);

    std::vector<qel_ptr<qel_layer>> slots;
    int active_slot = no_slot;
};
