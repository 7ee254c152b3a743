#pragma once
// The compositing seams a test listens on: the remote link, MIDI feedback and the patch store,
// filled once for the test program with functions the test sets (an empty one does nothing). The
// address roots of the compositing managers and the layer chaining of tracks are filled with them.

#include "compositing/compositing_addresses.h"
#include "compositing/compositing_seams.h"
#include "compositing/qel_track.h"

#include <cstddef>
#include <functional>
#include <string>

class compositing_test_seams final : public qel_remote_link, public qel_midi_feedback, public qel_patch_store {
public:
    std::function<void(const char* packet, size_t size)> on_reply;
    std::function<void()> on_state_change;
    std::function<void(const std::string& receiver, float value)> on_midi_feedback;
    std::function<void(qel_track_snapshot* patch)> on_patch_recalled;
    std::function<void(int tracks)> on_store_patch;
    std::function<void()> on_store_patch_by_modifiers;

    void send_reply(const char* packet, size_t size) override
    {
        if (on_reply) {
            on_reply(packet, size);
        }
    }
    void remote_state_changed() override
    {
        if (on_state_change) {
            on_state_change();
        }
    }
    void send_midi_feedback(const std::string& receiver, float value) override
    {
        if (on_midi_feedback) {
            on_midi_feedback(receiver, value);
        }
    }
    void patch_recalled(qel_track_snapshot* patch) override
    {
        if (on_patch_recalled) {
            on_patch_recalled(patch);
        }
    }
    void store_patch(int tracks) override
    {
        if (on_store_patch) {
            on_store_patch(tracks);
        }
    }
    void store_patch_by_modifiers() override
    {
        if (on_store_patch_by_modifiers) {
            on_store_patch_by_modifiers();
        }
    }
    // Every function empty again.
    void clear()
    {
        on_reply = nullptr;
        on_state_change = nullptr;
        on_midi_feedback = nullptr;
        on_patch_recalled = nullptr;
        on_store_patch = nullptr;
        on_store_patch_by_modifiers = nullptr;
    }
};

// The one listener of the test program, in the seams from its first use on.
inline compositing_test_seams& test_seams()
{
    static compositing_test_seams seams;
    static compositing_address_roots roots;
    static track_layer_chain chain;
    static const bool filled = [] {
        remote_link_seam.fill(&seams);
        midi_feedback_seam.fill(&seams);
        patch_store_seam.fill(&seams);
        if (!address_roots_seam.get()) {
            address_roots_seam.fill(&roots);
        }
        if (!layer_chain_seam.get()) {
            layer_chain_seam.fill(&chain);
        }
        return true;
    }();
    (void)filled;
    return seams;
}
