#pragma once
// The preload bank: the grid of numbered preload places of the editor, each holding one preload
// clip.

#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <vector>

class qel_clip;

class qel_preloadbank : public qel_widget {
public:
    qel_preloadbank() = default;
    ~qel_preloadbank() override = default;
    int type_id() const override { return 42; }

    // The preload clip of the place with that index (0-based; place number 1 is index 0); empty
    // when the index is negative or not below the number of places.
    qel_ptr<qel_clip> get_place_clip(int index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= place_clips.size()) {
            return qel_ptr<qel_clip>();
        }
        return place_clips[static_cast<size_t>(index)];
    }

    // The preload clips of the places, in place order.
    std::vector<qel_ptr<qel_clip>> place_clips;
};
