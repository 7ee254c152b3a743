#pragma once
// A track: one stack of up to eight layer slots (slot 0 at the bottom). Every frame it mixes the
// pictures of its layers into a texture of render size with a GLSL program built from the layers'
// blend modes (mode_files.h); the renderer then combines the tracks. The track carries the
// operator's track controls (the Fader, the wipe mode "Mode", the "Crossfade" toggle), keeps a
// pool of ready layers so that showing a clip never builds a layer on the spot, and retires
// removed layers to delete them one per frame.
//
// The track's value (0..1) is its level: the Fader shows it and the renderer hands it to the
// track's wipe mode.
//
// A mixing program that does not link is reported once (per failing source) and the track keeps
// mixing with the last program that linked, or with one built from the built-in Normal blend.
//
// GUI thread only; the mixing pass needs the GL context.

#include "compositing/qel_previewable.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widget.h"
#include "widgets/widget_seams.h"

#include <GL/glew.h>
#include <wx/arrstr.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class FramebufferObject;
class qel_clip;
class qel_layer;
class qel_track_snapshot;

// The track's Crossfade toggle: an on/off choice.
class qel_trackchoice : public qel_choice {};

class qel_track : public qel_widget, public qel_previewable {
public:
    static constexpr int slot_count = 8;
    // Slot number meaning "none" (active slot) or "the first free one" (add_clip_as_layer).
    static constexpr int no_slot = -33;

    enum control_index {
        move_later_index = 0,
        move_earlier_index = 1,
        mode_index = 2,
        crossfade_index = 3,
        fader_index = 4,
    };

    // Fader at 1, Mode listing the track manager's wipe modes, Crossfade off, no layers.
    qel_track();
    // Clears the slots, deletes the ready and retired layers and the GL objects.
    ~qel_track() override;

    int type_id() const override { return 11; }
    // A press makes the track active; a release over a key of the IO programming map maps it.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Layer pool upkeep, the box, the mixed picture, the controls.
    void draw() override;
    // Each frame, drawn or not: the layer pool (maintain_layer_pool).
    void tick() override;
    void on_command(float index, float value, float parameter, float code) override;
    // No argument: level 0; a number: the widget's own handling; "preview": the preview picture.
    // Anything else is refused.
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override;
    // Element "Track": "Layermodes" (the Mode choice), "Crossfade", "Value", "InnerWidget".
    void save_xml(TiXmlElement* parent) override;
    // The Mode choice, the Crossfade toggle and (unless the program is starting) the level.
    void load_xml(const TiXmlElement* element, int64_t load_base) override;
    // Sets the Fader and the level; a crossfaded track moves its partner.
    void set_value(float x) override;

    // The mixing pass, then the preview from the mixed picture.
    void render_preview() override;

    // Layer slots.
    qel_ptr<qel_layer> get_layer(int slot) const;
    qel_ptr<qel_layer> get_active_layer() const;
    int get_active_slot() const { return active_slot; }
    // Draws the active layer's panel when there is one.
    void draw_active_layer();
    // The slot that holds the layer, or -33.
    int index_of_layer(const qel_ptr<qel_layer>& layer) const;
    // A free slot gives no active slot; else the layer is activated and its clip becomes the
    // editor's most recently used.
    void set_active_slot(int slot);
    // Shows the clip (possibly empty) as a layer from the pool: slot -33 takes the first free slot
    // (none free: empty result, nothing changes); other slots are held within 0..7 and lose the
    // layer they held. The new layer becomes the active one.
    qel_ptr<qel_layer> add_clip_as_layer(int slot, const qel_ptr<qel_clip>& clip);
    // Deletes the slot's layer at once; false for a negative slot.
    bool delete_slot(int slot);
    bool delete_layer(const qel_ptr<qel_layer>& layer);
    // Takes the layer off its slot and retires it (deleted by a later draw); false for none.
    bool remove_layer(const qel_ptr<qel_layer>& layer);
    void swap_slots(int a, int b);
    // remove_layer for every slot, no active slot, no program.
    void clear();
    void set_chained(bool on, const qel_ptr<qel_layer>& layer);
    bool is_chained(const qel_layer* layer) const;
    // A chained layer's slider changed: the same slider of every other chained layer follows.
    void apply_to_chained_layers(qel_layerslider* slider, qel_widget* layer);

    // Layer pool: a ready layer (a new one when none is ready); one retired layer deleted and at
    // most one ready layer built per call (every 25th frame while nothing is dragged); drain
    // deletes every retired layer.
    qel_ptr<qel_layer> take_pooled_layer();
    void maintain_layer_pool(bool drain);

    // Rendering.
    // Mixes the layers into mixed_texture (render size, kept from frame to frame). A pass whose
    // inputs (pictures, their transforms and opacities, the program, the size) are those of the
    // last pass that drew, with every picture settled, draws nothing (see kept_picture_refresh_due).
    void mixing_pass();
    // Builds the mixing program from the current layers.
    void compile();
    // The slots' (slot, blend template) pairs the program is built from.
    std::vector<std::pair<int, std::string>> slot_templates() const;
    // Switches the Crossfade toggle without telling the track.
    void set_crossfade_silently(bool on);
    // map[prefix] = level; each occupied slot l adds its layer's values under prefix + "layer/" + l + "/".
    void collect_values(std::map<std::string, float>& values, const std::string& prefix);

    // Patches (qel_track_patches.cpp).
    // Every occupied slot, in slot order, appends its layer's element.
    void save_layers_xml(TiXmlElement* element);
    // A "Track" element holding the layers, appended to the patch.
    void append_to_patch(qel_track_snapshot& patch);
    // The mixing pass and the preview, then the preview drawn into column i of n of the patch's
    // preview picture.
    void render_into_patch_preview(int n, int i, qel_track_snapshot& patch);
    // One stored "Track" element. Replacing: the "Clip" children become clips of the editor (each
    // saved id once), the track is cleared, each "Layer" child takes its slot ("positioninstack";
    // missing: the first free one), loads, is activated and, above slot 0, fades in. With a patch
    // that keeps running clips, merge_patch_track instead.
    void load_patch_track(const TiXmlElement* element, int64_t load_base, qel_track_snapshot& patch);
    // The replacing load of a "Track" element above, whatever patch it came from.
    void load_layers_xml(const TiXmlElement* element, int64_t load_base);
    // Layers whose running clip plays a media file of the stored name (folder and extension aside)
    // stay untouched; the other slots are emptied and the remaining stored layers and clips load,
    // fading in over the patch's fade-in time above slot 0. Clips and layers of one merge share the
    // given load base, so that "clipid" finds the clip.
    void merge_patch_track(const TiXmlElement* element, int64_t load_base, qel_track_snapshot& patch);

    // Fields.

    bool recompile = true;
    qel_slider fader;
    qel_choice2 mode;
    wxArrayString wipemode_names;
    qel_trackchoice crossfade;
    int active_slot = no_slot;
    std::vector<qel_ptr<qel_layer>> slots;
    std::vector<qel_ptr<qel_layer>> ready_layers;
    std::map<const qel_layer*, qel_ptr<qel_layer>> chained_layers;
    std::vector<qel_ptr<qel_layer>> retired_layers;
    std::unique_ptr<FramebufferObject> framebuffer;
    GLuint mixed_texture = 0;
    int mixed_width = 0;
    int mixed_height = 0;
    // The inputs of the last pass that drew (0: draw the next), and how many passes drew.
    uint64_t mixed_inputs = 0;
    uint64_t mix_generation = 0;
    GLuint program = 0;
    GLuint fragment_shader = 0;
    GLuint vertex_shader = 0;
    std::string fragment_source;
    // The fragment source of the last program that failed, reported once.
    std::string failed_source;

private:
    void delete_layer_object(qel_ptr<qel_layer>& layer);
    // Compiles and links one program; 0 (deleted) when it does not link, reporting the failure
    // unless the source failed just before.
    GLuint build_program(const std::string& fragment, GLuint& fragment_object, GLuint& vertex_object);
    void mark_changed();
};

// A layer slider's change goes to the chained layers of its track (apply_to_chained_layers).
class track_layer_chain final : public qel_layer_chain {
public:
    void chain_layer_change(qel_track* track, qel_widget* layer, qel_layerslider* slider) override;
};
