#pragma once
// What tracks, layers and clips need of the folders above them (remote control, the set, the
// editor).
// Each service is installed by its owner once it exists (and by tests); an empty one is skipped.
// GUI thread only.

#include "shell/qel_ptr.h"

#include <cstddef>
#include <functional>
#include <string>

class qel_cached_media;
class qel_clip;
class qel_layer;
class qel_track_snapshot;

struct qel_compositing_services {
    // Sends one OSC packet to the configured reply endpoint (the remote-control hub's reply channel).
    std::function<void(const char* packet, size_t size)> send_reply;
    // Motor-fader feedback: the MIDI mapping whose receiver is `receiver` is sent the value.
    std::function<void(const std::string& receiver, float value)> send_midi_feedback;
    // Raises the remote-control hub's state-changed flag, so that it sends the next state message.
    std::function<void()> remote_state_changed;
    // The keystone pass of the show's keystone document: draws the output texture, bound on unit
    // 0 with an orthographic projection 0..1 and the render size as viewport, into the target
    // texture through the renderer's framebuffer, which is bound; false when there is no keystone
    // document. While empty or false the renderer shows its output unwarped.
    std::function<bool(unsigned int target)> keystone_pass;
    // The set: a snapshot was recalled into the tracks and becomes the set's current patch.
    std::function<void(qel_track_snapshot* patch)> patch_recalled;
    // The set stores the given number of tracks, the active one first, as a new patch.
    std::function<void(int tracks)> store_patch;
    // The same with the number of tracks the modifier keys choose (none 1, Shift 2, Shift and
    // Control 3, Control alone 0).
    std::function<void()> store_patch_by_modifiers;
};

qel_compositing_services& compositing_services();

// The editor's pool of clips as tracks and layers reach it. The editor (show folder) is the one
// implementation; while it exists instance() names it.
class qel_clip_pool {
public:
    static qel_clip_pool* instance();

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

protected:
    qel_clip_pool();
    ~qel_clip_pool();
    qel_clip_pool(const qel_clip_pool&) = delete;
    qel_clip_pool& operator=(const qel_clip_pool&) = delete;
};
