#include <GL/glew.h>

#include "media/qel_pooledmedia.h"

#include "media/compression_settings.h"
#include "media/qel_cache_chunk.h"
#include "shell/load_progress.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "widgets/modal_dialogs.h"

#include <wx/intl.h>
#include <wx/thread.h>

#include <set>

#include "media/dxt_compressor.h"
#include "media/qel_media_clip.h"
#include "media/qel_mediamanager.h"
#include "media/qel_queueingcacheloader.h"
#include "media/qel_texturepool.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One buffer for every pooled upload, sized for the largest pooled media; it only grows.
std::unique_ptr<uint8_t[]> upload_buffer;
int64_t upload_buffer_bytes = 0;

int texture_type_of(uint32_t slot_format)
{
    if (slot_format == frame_format_dxt1) {
        return texture_type_dxt1;
    }
    if (slot_format == frame_format_dxt5) {
        return texture_type_dxt5;
    }
    return texture_type_plain;
}

// The pool format for frames of a slot format; 0 when the slot holds nothing to upload.
uint32_t pool_format_of(uint32_t slot_format)
{
    switch (slot_format) {
    case GL_RGB:
    case GL_BGR:
        return GL_RGB;
    case GL_RGBA:
        return GL_RGBA;
    case GL_BGRA:
    case frame_format_raw_bgra:
        return GL_BGRA;
    case frame_format_dxt1:
    case frame_format_dxt5:
        return slot_format;
    default:
        return 0;
    }
}

}  // namespace

qel_pooledmedia::~qel_pooledmedia()
{
    clip_textures.clear();
}

qel_frameslot* qel_pooledmedia::get_frame_slot(uint32_t frame)
{
    std::lock_guard<std::recursive_mutex> guard(slot_lock);
    return frame_slot_unlocked(frame);
}

bool qel_pooledmedia::check_open(int32_t new_width, int32_t new_height, uint32_t new_frame_count,
                                 float new_ms_per_frame, uint8_t new_alpha, uint8_t new_format4)
{
    glcontextfence fence;
    if (!qel_cached_media::check_open(new_width, new_height, new_frame_count, new_ms_per_frame, new_alpha,
                                      new_format4)) {
        return false;
    }
    pooled_dxt_size =
        static_cast<int32_t>(dxt_image_size(width & ~3, height & ~3, alpha ? frame_format_dxt5 : frame_format_dxt1));
    // A DXT frame of a tiny picture is larger than its pixels: the buffer holds whichever is larger.
    const int64_t needed = std::max<int64_t>(frame_bytes_rgba(), dxt_size);
    if (upload_buffer_bytes < needed) {
        upload_buffer.reset();
        upload_buffer_bytes = 0;
        upload_buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(needed)]);
        if (upload_buffer) {
            upload_buffer_bytes = needed;
        }
    }
    return true;
}

void qel_pooledmedia::free_upload_buffer()
{
    upload_buffer.reset();
    upload_buffer_bytes = 0;
}

int64_t qel_pooledmedia::upload_buffer_size()
{
    return upload_buffer_bytes;
}

const qel_pooledmedia::clip_texture_entry* qel_pooledmedia::find_clip_texture(qel_media_clip* clip) const
{
    auto it = clip_textures.find(clip);
    return it == clip_textures.end() ? nullptr : &it->second;
}

uint32_t qel_pooledmedia::clip_texture(qel_frameslot* slot, qel_ptr<qel_media_clip> clip)
{
    qel_texturepool& pool = texture_pool();
    const uint32_t slot_format = slot->format;
    const int type = texture_type_of(slot_format);

    clip_texture_entry& entry = clip_textures[clip.get()];
    if (entry.clip.get() != clip.get()) {
        // A new entry, or one left by a clip that is gone and whose address came back.
        if (entry.texture != pool.black_texture()) {
            pool.release_texture(entry.texture);
        }
        entry = clip_texture_entry{clip, 0, 0};
    }
    int kind = texture_kind_frame;

    if (!pool.texture_has_format(entry.texture, slot_format) && slot_format != frame_format_empty) {
        if (entry.texture != pool.black_texture()) {
            pool.release_texture(entry.texture);
        }
        kind = texture_kind_long_lived;
    }
    entry.frame_stamp = static_cast<uint32_t>(drawn_frame_count.load());

    const uint32_t pool_format = pool_format_of(slot_format);
    if (pool_format == 0) {
        if (entry.texture == 0 || !pool.find(entry.texture)) {
            entry.texture = pool.black_texture();
        }
        return entry.texture;
    }

    const uint32_t texture = pool.get_texture(width, height, kind, type, pool_format);
    if (kind == texture_kind_long_lived) {
        entry.texture = texture;
    }
    return texture;
}

void qel_pooledmedia::upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    fresh = false;
    qel_frameslot* slot = get_frame_slot(static_cast<uint32_t>(frame_texture));
    // Sizes first: the media's slot lock is never taken while a frame slot's lock is held.
    const int64_t rgb_bytes = frame_bytes_rgb();
    const int64_t rgba_bytes = frame_bytes_rgba();
    std::lock_guard<std::recursive_mutex> guard(slot->lock);
    if (slot->format == frame_format_empty && cached) {
        // Its chunk is not in memory (yet): the cache loader brings it now.
        if (qel_mediamanager* manager = qel_mediamanager::instance()) {
            if (qel_queueingcacheloader* loader = manager->cache_loader()) {
                loader->hurry();
            }
        }
    }
    const uint32_t texture = clip_texture(slot, clip);
    glBindTexture(GL_TEXTURE_2D, texture);

    uint8_t* buffer = upload_buffer.get();
    switch (slot->format) {
    case GL_RGB:
    case GL_BGR: {
        const int64_t bytes = rgb_bytes;
        if (buffer && bytes <= upload_buffer_bytes) {
            slot->copy_out(static_cast<int32_t>(bytes), buffer);
            GLint alignment = 4;
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, buffer);
            glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        }
        break;
    }
    case GL_RGBA:
    case GL_BGRA:
    case frame_format_raw_bgra: {
        const int64_t bytes = rgba_bytes;
        if (buffer && bytes <= upload_buffer_bytes) {
            slot->copy_out(static_cast<int32_t>(bytes), buffer);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, buffer);
        }
        break;
    }
    case frame_format_dxt1:
    case frame_format_dxt5:
        if (buffer && dxt_size > 0 && dxt_size <= upload_buffer_bytes) {
            // The frame holds ceil(w/4) x ceil(h/4) blocks: the area uploaded is rounded up to
            // whole blocks, so every block row keeps its place. Below 4 pixels the texture itself
            // is smaller than a block and the upload covers all of it.
            const int upload_width = std::min((width + 3) & ~3, std::max(pow2_width, 1));
            const int upload_height = std::min((height + 3) & ~3, std::max(pow2_height, 1));
            slot->copy_out(dxt_size, buffer);
            glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, upload_width, upload_height, slot->format, dxt_size,
                                      buffer);
        }
        break;
    default:
        break;
    }
    frame_texture = static_cast<int>(texture);
}

void qel_pooledmedia::set_clip_user(bool add, qel_ptr<qel_media_clip> clip)
{
    if (!add) {
        auto it = clip_textures.find(clip.get());
        if (it != clip_textures.end()) {
            texture_pool().release_texture(it->second.texture);
            clip_textures.erase(it);
        }
    }
    qel_cached_media::set_clip_user(add, clip);
}

void qel_pooledmedia::set_cached(bool value)
{
    if (value && get_type_id() < 3 && !cached) {
        std::vector<qel_frameslot*> slots;
        {
            std::lock_guard<std::recursive_mutex> guard(slot_lock);
            slots = frame_slots;
        }
        for (qel_frameslot* slot : slots) {
            // A slot the compress thread is encoding keeps its frame: it may be between seeing the
            // frame and copying it, and a chunk given up for a missing frame is not built again.
            std::lock_guard<std::recursive_mutex> guard(slot->lock);
            if (!slot->in_use) {
                slot->release_frame();
            }
        }
        for (auto it = registered_clips.begin(); it != registered_clips.end();) {
            if (qel_media_clip* clip = it->second.get()) {
                clip->reset();
                ++it;
            } else {
                // The clip went without unregistering: nothing left to reset.
                it = registered_clips.erase(it);
            }
        }
    }
    cached = value;
}

void qel_pooledmedia::check_cache(qel_pooledmedia* media, bool& ok)
{
    ok = true;
    bool all = true;
    const uint32_t frames = media->get_frame_count();
    std::set<int32_t> missing;
    for (int64_t k = 0; k < frames; k += cache_chunk_frames) {
        if (!chunk_file_usable(media, static_cast<int>(k))) {
            all = false;
            missing.insert(static_cast<int32_t>(k));
        }
        if (k % 400 == 0) {
            // The fraction of the movie checked; a movie shorter than one chunk divides nothing.
            progress_set_fraction2(static_cast<double>(k) / static_cast<double>(frames));
            wxFileName name = media->get_cache_base();
            media->chunk_file_name(static_cast<int>(k), name);
            progress_set_text2(wxGetTranslation("Check Cache: ") + name.GetFullPath());
        }
    }
    set_missing_chunks(missing);
    // The media is still being opened: no clip shows it yet.
    media->set_cached(all);
    if (all || !wxThread::IsMain()) {
        return;
    }
    // Nobody is asked for what came from outside: the media plays without the frame cache.
    if (outside_cause::active()) {
        log_outside_note(wxString::Format("qel_pooledmedia::check_cache - %s is not in the frame cache; not asked how "
                                          "to compress it for what came from %s: it plays uncompressed",
                                          media->get_filename().GetFullName(), outside_cause::source()));
        return;
    }
    int quality = 0;
    int framespersecond = 0;
    {
        singleton_ref<qel_config> config;
        if (config->get_int("/stability/", "runcount", 0) == 0) {
            return;
        }
        quality = config->get_int("/compression/", "quality", 0);
        framespersecond = config->get_int("/compression/", "framespersecond", 0);
    }

    compression_settings_request request;
    request.file_name = media->get_filename().GetFullName();
    request.width = media->width;
    request.height = media->height;
    request.frames = 1000;
    request.quality = quality;
    request.framespersecond = framespersecond;
    const compression_settings_answer answer = ask_compression_settings(request);
    if (!answer.confirmed) {
        ok = false;
        return;
    }
    quality = answer.quality;
    if (quality == 3 && int64_t{media->width} * media->height > 0x100000) {
        message_box_request box;
        box.title = wxGetTranslation("Lossless?");
        box.text = wxGetTranslation(
            "Large media but 'lossless' chosen - \nyou may experience performance problems\nStill want to use lossless?");
        box.style = wxYES_NO;
        const int reply = modal_dialogs::current().show_message_box(box);
        if (reply == wxID_CANCEL) {
            ok = false;
            return;
        }
        if (reply == wxID_NO) {
            quality = 0;
        }
    }
    if (quality != 3 && (media->width % 4 != 0 || media->height % 4 != 0)) {
        message_box_request box;
        box.title = wxGetTranslation("Wrong media size");
        box.text = wxGetTranslation(
            "Compressed media must be multiple of four in width and height.\nUse 'Lossless' or rescale media.");
        box.style = wxOK;
        modal_dialogs::current().show_message_box(box);
        ok = false;
        return;
    }
    {
        singleton_ref<qel_config> config;
        config->set_int("/compression/", "quality", quality);
        config->set_int("/compression/", "framespersecond", answer.framespersecond);
    }
    media->set_format4(quality == 3);
    queue_missing_chunks(media);
}
