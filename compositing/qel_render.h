#pragma once
// The final renderer: the root panel that combines the tracks into the output picture. Its output
// texture is what the output window shows.

#include "compositing/qel_render_outputs.h"
#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

class qel_render : public qel_widget, public process_wide<qel_render> {
public:
    // Needs the main GL context current. Enters the renderer's addresses into the address grammar
    // (compositing_addresses.h).
    qel_render();
    ~qel_render() override;
    int type_id() const override { return 7; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box; it feeds the
    // outputs with the output picture.
    void draw() override;

    // GL name of the current output picture, a power-of-two texture whose used part is given
    // by get_output_maxuv.
    unsigned int output_texture = 0;

    // The virtual camera (the block the capture filter reads), the AVI recorder, screenshots and
    // the SDI output, fed at the end of every frame.
    qel_render_outputs outputs;
    // The virtual output step and the SDI frame, at the end of every frame once the output texture
    // is drawn; keystone_texture is the output after the keystone pass (0: no pass ran).
    void send_outputs(unsigned int keystone_texture = 0);
    // The capture menu's commands.
    void begin_capture() { outputs.begin_capture(); }
    void end_capture() { outputs.end_capture(); }
    // A screenshot at the next virtual output step; an empty name gives the default name.
    void request_screenshot(const std::string& name) { outputs.request_screenshot(name); }
    void set_screenshot_folder(const std::string& folder) { outputs.set_screenshot_folder(folder); }
    // The output at the virtual camera's size (its lower-left part of a pool texture); 0 before
    // the first virtual output step.
    unsigned int get_virtual_camera_texture() const { return outputs.camera.texture(); }

    // A track's wipe mode changed: the track-combining program is built again before the next
    // frame.
    void request_recompile() { recompile_requested = true; }
    bool recompile_requested = true;

    // Parameter widget or colour control i (0-based) of the final effect; empty when there is
    // none (so far the final effect offers no controls).
    qel_ptr<qel_widget> get_final_effect_param_widget(int i) { return qel_ptr<qel_widget>(); }
    qel_ptr<qel_widget> get_final_effect_color_widget(int i) { return qel_ptr<qel_widget>(); }
};
