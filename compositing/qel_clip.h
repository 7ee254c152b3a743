#pragma once
// The clip: the widget that plays one media. Media keep tracking pointers to the clips that show
// them and call the operations below.

#include "widgets/qel_widget.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class qel_clip : public qel_widget {
public:
    qel_clip();
    ~qel_clip() override;

    int type_id() const override { return 55; }

    // Puts the clip's controls back to their defaults, clears its playback timing and stamps the
    // current frame time. Media call it on every registered clip when they become served by the
    // frame cache.
    virtual void reset();

    // Appends the first frames (multiples of 50) of the frame-cache chunks the clip will play in
    // the next `count` seconds; false, with nothing appended, when the clip has no media to read
    // ahead in.
    virtual bool read_ahead(std::vector<int32_t>& first_frames, int count);

    // Frame time of the last reset; 0 before.
    int64_t reset_time = 0;

    // Effects (qel_clip_effects.cpp). The effect control of slot i (0-based), and parameter
    // widget or colour control j of effect i; empty when there is none.
    qel_ptr<qel_widget> get_effect(int i);
    qel_ptr<qel_widget> get_effect_param_widget(int i, int j);
    qel_ptr<qel_widget> get_effect_color_widget(int i, int j);
    size_t effect_count() const { return effect_names.size(); }
    // Names of the clip's effects, in slot order.
    std::vector<std::string> effect_names;
};
