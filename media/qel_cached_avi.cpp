#include <GL/glew.h>

#include "media/qel_cached_avi.h"

#include "media/qel_cache_chunk.h"

#include <algorithm>
#include <cstring>

namespace {

bool slot_waits_for_data(qel_frameslot* slot)
{
    std::lock_guard<std::recursive_mutex> guard(slot->lock);
    return slot->in_use && slot->format == frame_format_empty;
}

}  // namespace

qel_cached_avi::qel_cached_avi()
{
    type_id = media_type_avi;
}

bool qel_cached_avi::open(const std::string& name)
{
    return open_movie(name, {"file does not exist", "/media/avi/", "do not open AVI by prefs",
                             "get_StreamType() failed) / codec missing", "avi cannot open media info "});
}

void qel_cached_avi::load_frame(int frame, int mode)
{
    qel_frameslot* slot = empty_slot(frame);
    if (!slot) {
        return;
    }
    if (mode <= 3 && usecache_setting() != 0) {
        // The compress thread decodes what the frame cache needs.
        return;
    }
    if (!ensure_decoder()) {
        return;
    }
    const int requested = slot->frame;
    std::lock_guard<std::mutex> guard(source_lock);
    if (!source) {
        return;
    }
    source->decode_from(requested, [&](int64_t shown, const uint8_t* bgra) {
        if (shown >= frame_count) {
            return false;
        }
        const int k = static_cast<int>(shown);
        deliver_frame(k, requested, bgra);
        if (k < requested) {
            return true;
        }
        // Go on while the compress thread waits for the next frames of the chunk.
        return k + 1 < static_cast<int>(frame_count) && slot_waits_for_data(get_frame_slot(static_cast<uint32_t>(k + 1)));
    });
}

void qel_cached_avi::deliver_frame(int frame, int requested, const uint8_t* bgra)
{
    qel_frameslot* slot = get_frame_slot(static_cast<uint32_t>(frame));
    bool wanted = false;
    {
        std::lock_guard<std::recursive_mutex> guard(slot->lock);
        wanted = slot->format == frame_format_empty && (slot->in_use || frame == requested);
    }
    if (!wanted || !store_picture(slot, bgra)) {
        return;
    }
    if (frame < 1 || frame % cache_chunk_frames == 0) {
        return;
    }
    // Frames the decoder skipped inside the chunk being compressed get a copy of this one (the
    // turned-over picture just stored is still in `flipped`).
    for (int k = frame - 1; k >= 1 && k >= chunk_first_frame(frame); --k) {
        qel_frameslot* gap = get_frame_slot(static_cast<uint32_t>(k));
        std::lock_guard<std::recursive_mutex> guard(gap->lock);
        if (!gap->in_use || gap->format != frame_format_empty) {
            break;
        }
        gap->store_frame(static_cast<int32_t>(flipped.size()), flipped.data(), GL_BGRA);
        if (gap->format == frame_format_empty) {
            break;  // no memory for the copy
        }
    }
}
