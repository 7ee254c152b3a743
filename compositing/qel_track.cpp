#include "compositing/qel_track.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"

#include <algorithm>

qel_track::qel_track() : slots(slot_count) {}

qel_track::~qel_track()
{
    for (int slot = 0; slot < slot_count; ++slot) {
        delete_slot(slot);
    }
}

qel_ptr<qel_layer> qel_track::get_layer(int slot) const
{
    if (static_cast<unsigned>(slot) >= slots.size()) {
        return qel_ptr<qel_layer>();
    }
    return slots[static_cast<size_t>(slot)];
}

qel_ptr<qel_layer> qel_track::get_active_layer() const
{
    return get_layer(active_slot);
}

void qel_track::set_active_slot(int slot)
{
    active_slot = get_layer(slot).get() ? slot : no_slot;
}

qel_ptr<qel_layer> qel_track::add_clip_as_layer(int slot, const qel_ptr<qel_clip>& clip)
{
    int target = slot;
    if (slot == no_slot) {
        target = -1;
        for (int i = 0; i < slot_count; ++i) {
            if (!slots[static_cast<size_t>(i)].get()) {
                target = i;
                break;
            }
        }
        if (target < 0) {
            return qel_ptr<qel_layer>();
        }
    } else {
        target = std::clamp(slot, 0, slot_count - 1);
        delete_slot(target);
    }
    qel_layer* layer = new qel_layer;
    if (layer->get_strong_count() == 0) {
        // Outside the widget registry nothing could refer to the layer.
        delete layer;
        return qel_ptr<qel_layer>();
    }
    qel_ptr<qel_layer> placed(layer);
    slots[static_cast<size_t>(target)] = placed;
    if (get_strong_count() > 0) {
        layer->set_track(qel_ptr<qel_track>(this));
    }
    layer->set_clip(clip);
    layer->slot_index = target;
    set_active_slot(target);
    return placed;
}

void qel_track::delete_slot(int slot)
{
    if (static_cast<unsigned>(slot) >= slots.size()) {
        return;
    }
    qel_layer* layer = slots[static_cast<size_t>(slot)].get();
    slots[static_cast<size_t>(slot)].release();
    if (active_slot == slot) {
        active_slot = no_slot;
    }
    delete layer;
}
