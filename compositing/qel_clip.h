#pragma once
// The clip: the widget that plays one media. Media keep tracking pointers to the clips that show
// them and call the operations of qel_media_clip.

#include "media/qel_media_clip.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class qel_clip : public qel_media_clip {
public:
    qel_clip();
    ~qel_clip() override;

    int type_id() const override { return 55; }

    // Puts the clip's controls back to their defaults, clears its playback timing and stamps the
    // current frame time.
    void reset() override;
    // No media to read ahead in yet: false.
    bool read_ahead(std::vector<int32_t>& first_frames, int count) override;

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
