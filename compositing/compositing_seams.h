#pragma once
// What tracks, layers, clips and the renderer need of the folders above them (remote control, the
// IO devices, the set, the editor, the keystone, the main window), each as a small interface
// behind its seam (shell/qel_seam.h). The program fills them at start; while one is empty the
// caller goes on without it. GUI thread only, unless said otherwise.

#include "shell/qel_ptr.h"
#include "shell/qel_seam.h"

#include <cstddef>
#include <string>

class qel_cached_media;
class qel_clip;
class qel_layer;
class qel_track_snapshot;

// The remote-control hub.
class qel_remote_link {
public:
    virtual ~qel_remote_link() = default;
    // Sends one OSC packet to the configured reply endpoint.
    virtual void send_reply(const char* packet, size_t size) = 0;
    // Raises the hub's state-changed flag, so that it sends the next state message.
    virtual void remote_state_changed() = 0;
};
extern qel_seam<qel_remote_link> remote_link_seam;

// Motor-fader feedback of the MIDI device.
class qel_midi_feedback {
public:
    virtual ~qel_midi_feedback() = default;
    // The MIDI mapping whose receiver is `receiver` is sent the value.
    virtual void send_midi_feedback(const std::string& receiver, float value) = 0;
};
extern qel_seam<qel_midi_feedback> midi_feedback_seam;

// The keystone pass of the show's keystone document.
enum class keystone_outcome {
    no_document,  // the output is shown unwarped
    kept,         // the target holds what the pass would draw: the pass of a frame before drew it
    drawn,
};
class qel_keystone_pass {
public:
    virtual ~qel_keystone_pass() = default;
    // Draws the output texture, bound on unit 0 with an orthographic projection 0..1 and the render
    // size as viewport, into the target texture through the renderer's framebuffer, which is bound.
    // While the seam is empty or there is no keystone document the renderer shows its output
    // unwarped.
    virtual keystone_outcome keystone_pass(unsigned int target) = 0;
};
extern qel_seam<qel_keystone_pass> keystone_pass_seam;

// The set, which keeps the stored patches.
class qel_patch_store {
public:
    virtual ~qel_patch_store() = default;
    // A snapshot was recalled into the tracks and becomes the set's current patch.
    virtual void patch_recalled(qel_track_snapshot* patch) = 0;
    // The set stores the given number of tracks, the active one first, as a new patch.
    virtual void store_patch(int tracks) = 0;
    // The same with the number of tracks the modifier keys choose (none 1, Shift 2, Shift and
    // Control 3, Control alone 0).
    virtual void store_patch_by_modifiers() = 0;
};
extern qel_seam<qel_patch_store> patch_store_seam;

// The editor's pool of clips as tracks and layers reach it.
class qel_clip_pool {
public:
    virtual ~qel_clip_pool() = default;
    // A ready clip showing the media (null: a clip without media), entered in the live clips.
    virtual qel_ptr<qel_clip> create_clip(qel_cached_media* media) = 0;
    // A ready clip that plays like the given one, entered in the live clips.
    virtual qel_ptr<qel_clip> clone_clip(const qel_ptr<qel_clip>& clip) = 0;
    // The clip is in use: it moves to the end of the live clips.
    virtual void touch_clip(const qel_ptr<qel_clip>& clip) = 0;
    // The clip is no longer shown: it is retired and deleted at the next frame. False when it is
    // not a live clip.
    virtual bool release_clip(const qel_ptr<qel_clip>& clip) = 0;
    // The preload clip of a preload place (0-based); empty when there is none.
    virtual qel_ptr<qel_clip> get_preload_clip(int place) = 0;
    // Where the card of a clip shown on the layer belongs; a pool without a plan keeps x and y.
    virtual void place_new_clip(const qel_clip& /*clip*/, const qel_layer* /*layer*/, float& /*x*/, float& /*y*/) {}
};
extern qel_seam<qel_clip_pool> clip_pool_seam;

// The main window's capture menu.
class qel_capture_menu {
public:
    virtual ~qel_capture_menu() = default;
    // "Record before keystone" is checked.
    virtual bool record_before_keystone() = 0;
    // Enables "&Begin Capturing" while not capturing and "&End Capturing" while capturing.
    virtual void show_capture_state(bool capturing) = 0;
};
extern qel_seam<qel_capture_menu> capture_menu_seam;
