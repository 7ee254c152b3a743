#pragma once
// The base of the media whose frames are decoded ahead into frame slots (or come from the frame
// cache) and are uploaded on demand: AVI, QuickTime, picture folders and live capture. Each clip
// keeps one long-lived pool texture, renewed when the frame format changes; the other frames of a
// frame go into pool textures that are taken back at the frame's end. All uploads go through one
// process-wide upload buffer, sized for the largest pooled media.

#include "media/qel_cached_media.h"

#include <cstdint>
#include <map>

class qel_pooledmedia : public qel_cached_media {
public:
    // The texture a clip last received and the frame counter of that upload.
    struct clip_texture_entry {
        // The clip the entry belongs to; empties when the clip goes, which marks the entry stale.
        qel_ptr<qel_media_clip> clip;
        uint32_t texture = 0;
        uint32_t frame_stamp = 0;
    };

    qel_pooledmedia() = default;
    // Frees the map of clip textures; the textures stay with the pool.
    ~qel_pooledmedia() override;

    // GUI thread, GL context current: brings the frame's slot into the clip's texture.
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;
    // On removal the clip's texture goes back to the pool.
    void set_clip_user(bool add, qel_ptr<qel_media_clip> clip) override;
    qel_frameslot* get_frame_slot(uint32_t frame) override;
    bool is_pooled() override { return fresh; }
    // Switching a frame-cached kind to the frame cache drops every decoded frame but those of the
    // chunk the compress thread is encoding, and resets the clips registered with the media.
    void set_cached(bool value) override;
    // The base check, then pooled_dxt_size and the shared upload buffer.
    bool check_open(int32_t width, int32_t height, uint32_t frame_count, float ms_per_frame, uint8_t alpha,
                    uint8_t format4) override;

    // Defined with the compression settings: finds the media's chunk files, marks the media as
    // served from the frame cache when all exist, and otherwise (GUI thread, not on the very
    // first run) asks the operator whether and how to compress it and queues the missing chunks.
    // ok is false when the operator declined.
    static void check_cache(qel_pooledmedia* media, bool& ok);

    // The texture a frame of this slot's format goes into for the clip (see the .cpp).
    uint32_t clip_texture(qel_frameslot* slot, qel_ptr<qel_media_clip> clip);

    // The entry of a clip, or null.
    const clip_texture_entry* find_clip_texture(qel_media_clip* clip) const;

    // Frees the shared upload buffer (media manager, at shutdown).
    static void free_upload_buffer();
    static int64_t upload_buffer_size();

    // DXT bytes of the frame's area rounded down to multiples of 4 (uploads send the whole
    // frame's blocks, dxt_size bytes).
    int32_t pooled_dxt_size = 0;
    // True until the first upload.
    bool fresh = true;
    std::map<qel_media_clip*, clip_texture_entry> clip_textures;
};
