#pragma once
// A layer: one slot of a track that shows one clip with its own picture transform (opacity, zoom,
// aspect ratio, rotation, translation), a repeat mode, a scale mode (fill, keep aspect, pixel for
// pixel, a pixel rectangle or a named position preset) and a blend mode chosen from the layer
// modes. When the track mixes, the layer binds its clip's picture on the track's texture unit and
// loads its transform into that unit's texture matrix; the track reads its opacity and blend mode.
//
// The layer is also the panel the layer manager shows for the active layer: its six sliders, three
// mode lists, four position fields, Chain, Reset and delete, and a live preview on which the
// picture is dragged and two handles zoom it.
//
// Controls, by listener index: 0 Reset, 1 and 2 the zoom handles, 3 Mode, 4 Opacity,
// 5 TranslationX, 6 TranslationY, 7 Scale, 8 ScaleXY, 9 Chain, 10 delete, 12 Rotation. Slider
// values are raw 0..1: zoom factor = 5 x Scale, aspect = 2 x ScaleXY, angle = Rotation x 360 - 180
// degrees, offsets = 2 x Translation - 1.
//
// Tracks make layers ahead in their layer pools and delete them. GUI thread only.

#include "compositing/layer_transform.h"
#include "compositing/qel_previewable.h"
#include "shell/qel_fingerprint.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"

#include <map>
#include <string>
#include <vector>

class qel_clip;
class qel_track;

// What a layer's undo history keeps: the raw TranslationX, TranslationY and Scale values.
struct layerstate {
    float translation_x = 0.5f;
    float translation_y = 0.5f;
    float scale = 0.2f;
};

class qel_layer : public qel_widget, public qel_previewable, public qel_undoable<layerstate> {
public:
    enum control_index {
        reset_index = 0,
        handle_right_index = 1,
        handle_left_index = 2,
        mode_index = 3,
        opacity_index = 4,
        translation_x_index = 5,
        translation_y_index = 6,
        scale_index = 7,
        scale_xy_index = 8,
        chain_index = 9,
        delete_index = 10,
        fade_out_done = 11,
        rotation_index = 12,
    };

    // Box (0, 0)-(4, 3); the controls named, ranged and reset to the configured defaults.
    qel_layer();
    // Leaves its clip and its track's chained layers.
    ~qel_layer() override;

    int type_id() const override { return 6; }
    // Drag moves the picture, a release over the deletion area removes the layer, a double click
    // resets it.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The panel (see the class comment), hanging from the origin by its upper left corner; nothing
    // without a clip.
    void draw() override;
    void on_command(float index, float value, float parameter, float code) override;
    // No argument: value 0; a number: the widget's own handling; "preview": the preview picture;
    // "load" with a preload number or a media name: a new clip.
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override;
    // Element "Layer", written after the clip's "Clip" element (layer_element.cpp); nothing
    // without a clip.
    void save_xml(TiXmlElement* parent) override;
    // The clip named by "clipid" among the widgets of the same load; a missing control keeps its
    // value.
    void load_xml(const TiXmlElement* element, int64_t load_base) override;
    void undo() override { qel_undoable<layerstate>::undo(); }
    void redo() override { qel_undoable<layerstate>::redo(); }
    void on_press() override;
    void on_release() override;

    void render_preview() override;

    layerstate get_state() override;
    void set_state(layerstate state) override;
    void discard_state(layerstate) override {}

    // Binds the clip's picture on the active texture unit and loads the layer transform into that
    // unit's texture matrix; false, with nothing bound, when there is no picture to show. What it
    // set (texture, its size, the matrix, the wrap) goes into inputs when given.
    bool setup_texture_matrix(qel_fingerprint* inputs = nullptr);
    // The transform for the current clip and controls (a position preset is applied to the
    // position fields first); false without a clip with media.
    bool compute_texture_matrix(qel_matrix4& matrix, double texture_width, double texture_height);

    qel_ptr<qel_clip> get_clip() const { return clip; }
    void set_clip(const qel_ptr<qel_clip>& shown);
    bool shows_clip(const qel_ptr<qel_clip>& other) const { return clip.get() && clip.get() == other.get(); }
    void set_track(const qel_ptr<qel_track>& owner);
    qel_ptr<qel_track> get_track() const { return track; }
    float get_opacity() { return opacity.get_value(); }
    int get_blend_mode() const { return mode_choice.selected; }
    // The editor hears that the clip is in use.
    void touch_clip();
    // fade_in's time that stands for the configured one.
    static constexpr int configured_fade = -33;
    // Fades the opacity in from 0 over ms milliseconds (configured_fade: the configured time);
    // nothing below 101.
    void fade_in(int ms);
    // Fades the opacity out over the configured time, then the layer leaves its track.
    void fade_out_and_remove();
    // prefix + "opacity", "scale", "scalexy", "translationx", "translationy", "rotation", "reset",
    // then the clip's values under prefix + "clip/".
    void collect_values(std::map<std::string, float>& values, const std::string& prefix);
    // The layer's slot became the active one: the clip's card returns from its shrunk placement,
    // then motor-fader feedback of its sliders when configured.
    void activate();
    // Gives the target this layer's transform, modes and position fields.
    void copy_settings_to(qel_layer& target);
    // The preload clip the layer was triggered from, then activate.
    void set_source_preload(const qel_ptr<qel_clip>& preload);
    qel_ptr<qel_clip> get_source_preload() const { return source_preload; }
    // Gives the settings back to the source preload, as far as the "layer_affect_preload",
    // "layer_affect_preload_no_opacity" and "clip_affect_preload" flags ask: the transform to its
    // template layer (keeping the template's opacity), the clip's settings to the preload clip.
    // Runs whenever the handles follow the transform and when the layer ends.
    void affect_source_preload();

    void reset();
    void reset_position_fields();
    void update_handles(bool x, bool y);

    // The shared choice lists (built once per run; the layer-mode names follow the track manager).
    static const wxArrayString& repeat_mode_names();
    static const wxArrayString& scale_mode_names();
    static const wxArrayString& layer_mode_names();

    // Fields.

    qel_slider_ext scale;
    qel_slider_ext scale_xy;
    qel_slider_ext opacity;
    qel_slider_ext rotation;
    qel_slider_ext translation_x;
    qel_slider_ext translation_y;
    std::vector<qel_slider_ext*> transform_sliders;
    qel_textbutton reset_button;
    qel_choice2 mode_choice;
    qel_choice2 scale_mode_choice;
    qel_choice2 repeat_mode_choice;
    qel_choice chain_choice;
    qel_deletebutton delete_button;
    qel_intcontrol pos_x{false};
    qel_intcontrol pos_y{false};
    qel_intcontrol size_x{false};
    qel_intcontrol size_y{false};
    std::vector<qel_intcontrol*> position_fields;
    qel_pivot handle_right{true};
    qel_pivot handle_left{true};
    bool clip_is_preload = false;
    qel_ptr<qel_clip> clip;
    qel_ptr<qel_clip> source_preload;
    qel_ptr<qel_track> track;
    int last_mode_index = 0;
    // Slot in the track, not_placed when not placed.
    static constexpr int not_placed = -33;
    int slot_index = not_placed;
    float press_x = 0.0f;
    float press_y = 0.0f;
    float press_translation_x = 0.5f;
    float press_translation_y = 0.5f;

private:
    // The track the layer is on, else the active track, removes the layer through its pool.
    void leave_track();
    void mark_track_changed();
};
