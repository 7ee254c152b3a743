#pragma once
// The final renderer: the root panel that combines the tracks into the output picture. Its output
// texture is what the output window shows.

#include "shell/interprocess_memory.h"
#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

class qel_render : public qel_widget, public process_wide<qel_render> {
public:
    // Needs the main GL context current. Enters the renderer's addresses into the address grammar
    // (compositing_addresses.h).
    qel_render();
    ~qel_render() override;
    int type_id() const override { return 7; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box.
    void draw() override {}

    // GL name of the current output picture, a power-of-two texture whose used part is given
    // by get_output_maxuv.
    unsigned int output_texture = 0;

    // True while an AVI recording runs.
    bool recording = false;

    // A track's wipe mode changed: the track-combining program is built again before the next
    // frame.
    void request_recompile() { recompile_requested = true; }
    bool recompile_requested = true;

    // The block the capture filter reads the output from.
    interprocess_memory virtual_camera;

    // Parameter widget or colour control i (0-based) of the final effect; empty when there is
    // none (so far the final effect offers no controls).
    qel_ptr<qel_widget> get_final_effect_param_widget(int i) { return qel_ptr<qel_widget>(); }
    qel_ptr<qel_widget> get_final_effect_color_widget(int i) { return qel_ptr<qel_widget>(); }
};
