#pragma once
// The final renderer: once per frame it lets every clip of every track prepare its picture and
// every track mix its layers, combines the tracks through their wipe modes with the
// track-combining program, applies the final transforms (scale, aspect, rotation, translation,
// opacity) and the final effect, runs the keystone pass and leaves the output texture (what the
// keystone elements read) and the keystone texture (what the output window shows). It measures
// the average colour of its output on request and keeps a history of past outputs for effects
// that ask for one. At the end of every frame it feeds its outputs (qel_render_outputs): the
// virtual camera with the recorder and screenshots behind it, and the SDI board.
//
// It is also the renderer panel of the main canvas: the final-transform sliders, the final-effect
// list, the output preview and two clock fields.
//
// Slider values are raw 0..1: zoom factor = 5 x Scale, aspect = 2 x ScaleXY, angle = 360 x
// Rotation degrees, offsets = 2 x Translation - 1, opacity as is. Controls by listener index:
// 0 the preview mode, 2 Reset, 3 Opacity, 4 TranslationX, 5 TranslationY, 6 Scale, 7 ScaleXY,
// 8 the final-effect list, 9 Rotation.
//
// Where the operations live: qel_render.cpp (the object, the panel, documents, remote messages),
// qel_render_frame.cpp (the per-frame road and the track-combining program),
// qel_render_measure.cpp (output texture, history, colour measurement).
//
// One object, made at start-up after the effect manager, the track manager and the layer manager
// with the GL context current (instance()). GUI thread only.

#include "compositing/qel_previewable.h"
#include "compositing/qel_render_outputs.h"
#include "media/media_seams.h"
#include "shell/process_wide.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_zoompanctrl.h"

#include <GL/glew.h>
#include <wx/arrstr.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class FramebufferObject;

class qel_render : public qel_widget, public qel_previewable, public process_wide<qel_render> {
public:
    enum control_index {
        preview_mode_index = 0,
        reset_index = 2,
        opacity_index = 3,
        translation_x_index = 4,
        translation_y_index = 5,
        scale_index = 6,
        scale_xy_index = 7,
        effect_list_index = 8,
        rotation_index = 9,
    };

    // The most output textures the history keeps, whatever effects ask for.
    static constexpr int max_history_length = 32;
    // A history length stays while effects asked for it within the last window of this many
    // frames.
    static constexpr int history_hold_frames = 125;
    // The most luminance values averaged, whatever "output_luminance_averageing_queue" says.
    static constexpr int max_luminance_queue = 1000;

    // Needs the main GL context current. Copies the track manager's wipe modes, lists the effect
    // manager's effects, opens the virtual-camera block (and the SDI output when so configured)
    // and enters the renderer's addresses into the address grammar (compositing_addresses.h).
    qel_render();
    // Gives back the kept textures; the effect manager forgets the renderer.
    ~qel_render() override;
    int type_id() const override { return 7; }

    // What a frame does with the output whether or not the main window shows it: the per-frame
    // road (render_output), then the virtual outputs. Runs once each frame after the widgets
    // ticked; the panel's preview shows what it composed.
    void compose_frame();
    // Each frame: the clock and uptime texts.
    void tick() override;
    // The panel and the preview of the frame's output (composed here when compose_frame did not
    // run since the last draw).
    void draw() override;
    void on_command(float index, float value, float parameter, float code) override;
    // "preview": the preview picture (the opacity stays); anything else the widget's own handling,
    // whose value moves the Opacity slider.
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override;
    // Element "RenderOutput": the six sliders, "FinalFX" with the final effect's parameters,
    // "InnerWidget"; appended as the parent's last child.
    void save_xml(TiXmlElement* parent) override;
    // A missing slider child keeps its slider; a "FinalFX" naming no known effect keeps the final
    // effect and its parameters.
    void load_xml(const TiXmlElement* element, int64_t load_base) override;
    // Forwarded to the Opacity slider.
    void set_value(float x) override;

    // The preview from the output texture.
    void render_preview() override;

    // Steps 2 to 12 of the frame: tracks, combining, final transforms, measurement, final effect,
    // keystone pass. Returns the texture the preview shows. Leaves no framebuffer bound. Without
    // a final effect, a history or a measurement, a frame whose tracks mixed nothing new and whose
    // final transforms and track levels stay keeps the output texture as the last frame left it.
    GLuint render_output();

    // Textures for the rest of the frame.
    GLuint get_output_texture() const { return output_texture; }
    GLuint get_keystone_texture() const { return keystone_texture; }
    // Counts the frames that drew the output texture (others kept it as it was).
    uint64_t get_compose_count() const { return compose_count; }
    // Changes whenever the picture the output window shows may have changed: the output was drawn,
    // or the keystone pass drew.
    uint64_t get_shown_changes() const { return compose_count + keystone_draw_count; }
    // The output at the virtual camera's size (its lower-left part of a pool texture); 0 before
    // the first virtual output step.
    GLuint get_virtual_camera_texture() const { return outputs.camera.texture(); }
    // The output of `delay` frames ago (delay -1: the previous frame; 0 and above: this one).
    // Asking keeps |delay| + 1 frames from the next frame on, at most max_history_length, as long
    // as someone keeps asking (qel_render_measure.cpp).
    GLuint get_history_texture(int delay);
    // The luminance of the output averaged over the last requests (0 .. 255/256); asks for a
    // measurement in the next frame.
    float get_output_luminance();
    // The last measured average colour (v, v, v, 1); asks for a measurement in the next frame.
    std::array<float, 4> get_output_color();
    float get_opacity() { return opacity.get_value(); }

    // The track-combining program is built again before the next frame.
    void request_recompile() { recompile_requested = true; }
    // A screenshot at the next virtual output step; an empty name gives the default name.
    void request_screenshot(const std::string& name) { outputs.request_screenshot(name); }
    void set_screenshot_folder(const std::string& folder) { outputs.set_screenshot_folder(folder); }
    // The capture menu's commands.
    void begin_capture() { outputs.begin_capture(); }
    void end_capture() { outputs.end_capture(); }
    // The end of the frame: the virtual output step (while "open" under "/media/virtual/" is on)
    // and the SDI frame, from the output and keystone textures this frame left.
    void send_outputs();

    // Rotation 0, translations 0.5, opacity 1, scale 0.2, ScaleXY 0.5 as values and defaults:
    // the final transforms are then the identity.
    void reset_transforms();
    // After the effects were loaded afresh: the effect list offers them, and a final effect that
    // is gone falls back to no effect.
    void refresh_effect_list();

    // Parameter widget or colour control i (0-based) of the final effect for the renderer.
    qel_ptr<qel_widget> get_final_effect_param_widget(int i);
    qel_ptr<qel_widget> get_final_effect_color_widget(int i);

    // Parts of the road, in their order.
    void prepare_tracks();
    void compile();
    void bind_tracks();
    void acquire_output_texture();
    // The render size and the part of the output textures it covers, read once a frame.
    struct render_extent {
        int width = 1;
        int height = 1;
        double max_u = 1.0;
        double max_v = 1.0;
    };
    // The inputs of the combining pass when this frame may keep the last composed output, else 0.
    uint64_t keepable_inputs(const render_extent& extent, int tracks, bool combining);
    // Draws the tracks through the combining program and the final effect into output_texture;
    // the preview's texture.
    GLuint combine_tracks(const render_extent& extent, int tracks, bool combining);
    void keystone_pass(int rw, int rh);
    void measure_output_color();

    // Fields.

    std::string wipemode_source;
    std::vector<std::string> wipemode_names;
    std::deque<float> luminance_queue;
    std::array<float, 4> output_color{0.0f, 0.0f, 0.0f, 0.0f};
    bool measure_requested = true;
    bool recompile_requested = true;
    GLuint output_texture = 0;
    GLuint color_texture = 0;
    GLuint keystone_texture = 0;
    // Without a history the output and keystone targets are kept from frame to frame, so that a
    // frame whose inputs are those of the frame that last composed composes nothing (see
    // render_output); the inputs of that frame (0: compose the next) and its preview.
    GLuint steady_output = 0;
    GLuint steady_keystone = 0;
    int steady_width = 0;
    int steady_height = 0;
    uint64_t composed_inputs = 0;
    GLuint composed_preview = 0;
    // What compose_frame gave for the preview, and whether it ran since the last draw.
    GLuint frame_preview = 0;
    bool frame_composed = false;
    uint64_t compose_count = 0;
    uint64_t keystone_draw_count = 0;
    std::unique_ptr<FramebufferObject> framebuffer;
    std::deque<GLuint> history;
    int history_length = 0;
    // The longest history asked for in the current window of frames, and the frame counter at
    // which that window ends.
    int history_window_max = 0;
    int64_t history_window_end = 0;
    std::string final_effect;
    wxArrayString effect_names;
    qel_choice2 effect_list;
    qel_slider_ext scale;
    qel_slider_ext scale_xy;
    qel_slider_ext opacity;
    qel_slider_ext rotation;
    qel_slider_ext translation_x;
    qel_slider_ext translation_y;
    std::vector<qel_slider_ext*> transform_sliders;
    qel_textbutton reset_button;
    qel_textbutton clock_text;
    qel_textbutton section_title;
    qel_textbutton uptime_text;
    qel_panel effect_panel;
    qel_panel transform_panel;
    qel_zoompanctrl preview_zoom;
    qel_openpanelchoice effect_toggle;
    qel_openpanelchoice transform_toggle;
    qel_choice preview_final_fx;
    qel_textbutton preview_final_fx_label;
    qel_toggleabletextbutton preview_mode;
    GLuint program = 0;
    GLuint fragment_shader = 0;
    GLuint vertex_shader = 0;
    // The virtual camera (the block the capture filter reads), the AVI recorder, screenshots and
    // the SDI output.
    qel_render_outputs outputs;

private:
    void draw_panel();
    // Nothing while a section is open: the section lies where the preview would be.
    void draw_preview(GLuint texture);
    // The "Final Transforms" or the "Final Effects" section is open.
    bool section_open();
    // Fills the list of effect names from the effect manager.
    void list_effects();
};

// A live source on the program's own camera, while the frame stays inside the program, shows the
// camera picture of the renderer directly; 0 while there is no renderer.
class render_output_texture final : public qel_output_texture_source {
public:
    uint32_t output_texture() override;
};
