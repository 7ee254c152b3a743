/*
 * Opens a movie with a trial decoder, takes the geometry from it and then keeps it as the shared
 * source, unless the frame cache can serve the movie. A decoder that was let go is opened again by
 * ensure_decoder. Decoded pictures are turned over and stored in empty slots, from which the
 * pooled upload can take them. The source pointer is guarded by source_lock, and slot contents by
 * each slot's own lock.
 */
#include <GL/glew.h>

#include "media/qel_cached_movie.h"

#include "media/movie_reader.h"
#include "shell/qel_config.h"

#include <wx/filename.h>

#include <algorithm>

#include <cstring>

qel_cached_movie::qel_cached_movie() = default;

qel_cached_movie::~qel_cached_movie() = default;

bool qel_cached_movie::has_decoder()
{
    std::lock_guard<std::mutex> guard(source_lock);
    return source && source->is_open();
}

// The count belongs to the current decoder, so it is 0 again after drop_decoder.
int64_t qel_cached_movie::decoder_seeks()
{
    std::lock_guard<std::mutex> guard(source_lock);
    return source ? source->seek_count() : 0;
}

bool qel_cached_movie::open_movie(const std::string& name, const open_texts& texts)
{
    set_media_file(wxString::FromUTF8(name));
    if (!wxFileName::FileExists(media_file.GetFullPath())) {
        error_text = texts.missing_file;
        return false;
    }
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool(texts.settings_path, "open", true)) {
            error_text = texts.refused_by_settings;
            return false;
        }
    }
    // Kept local until the geometry is accepted, so a failed open leaves source as it was.
    auto probe = std::make_unique<movie_frame_source>(std::string(media_file.GetFullPath().utf8_str()));
    const int result = probe->open();
    if (result == movie_no_video_stream) {
        error_text = texts.no_video;
        return false;
    }
    if (result != movie_ok) {
        error_text = std::string(texts.unreadable) + std::to_string(result);
        return false;
    }
    // Frame numbers are passed around as int, hence the upper limit. check_open stands last in the
    // chain, so it stores nothing when an earlier test fails.
    if (probe->frame_count() <= 0 || probe->frame_count() > 0x7FFFFFFF || probe->width() <= 0 ||
        probe->height() <= 0 ||
        !check_open(probe->width(), probe->height(), static_cast<uint32_t>(probe->frame_count()),
                    frame_duration_ms(probe->rate()), 0, 0)) {
        error_text = "setDimensions failed";
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(source_lock);
        source = std::move(probe);
    }
    return check_frame_cache();
}

qel_frameslot* qel_cached_movie::empty_slot(int frame)
{
    if (frame_count == 0) {
        return nullptr;
    }
    // Negative frames are raised to 0 first; the cast alone would turn them into huge indexes,
    // which get_frame_slot maps to the last slot.
    qel_frameslot* slot = get_frame_slot(static_cast<uint32_t>(std::max(frame, 0)));
    std::lock_guard<std::recursive_mutex> guard(slot->lock);
    // The slot may be filled once the lock is released, which is why store_picture tests the
    // format again.
    return slot->format == frame_format_empty ? slot : nullptr;
}

bool qel_cached_movie::ensure_decoder()
{
    std::lock_guard<std::mutex> guard(source_lock);
    if (source && source->is_open()) {
        return true;
    }
    auto made = std::make_unique<movie_frame_source>(std::string(media_file.GetFullPath().utf8_str()));
    // The file may have changed since open; store_picture computes its row lengths from the stored
    // size, so a decoder with another size is refused.
    if (made->open() != movie_ok || made->width() != width || made->height() != height) {
        return false;
    }
    source = std::move(made);
    return true;
}

void qel_cached_movie::drop_decoder()
{
    std::lock_guard<std::mutex> guard(source_lock);
    source.reset();
}

bool qel_cached_movie::store_picture(qel_frameslot* slot, const uint8_t* bgra)
{
    const size_t row = static_cast<size_t>(width) * 4;
    const size_t bytes = row * static_cast<size_t>(height);
    std::lock_guard<std::recursive_mutex> guard(slot->lock);
    if (slot->format != frame_format_empty) {
        return false;
    }
    flipped.resize(bytes);
    for (int32_t y = 0; y < height; ++y) {
        // With a height of 1080, source row 0 lands in row 1079.
        std::memcpy(flipped.data() + row * static_cast<size_t>(height - 1 - y), bgra + row * static_cast<size_t>(y), row);
    }
    slot->store_frame(static_cast<int32_t>(bytes), flipped.data(), GL_BGRA);
    return slot->format == GL_BGRA;
}

int usecache_setting()
{
    singleton_ref<qel_config> config;
    return config->get_int("/filecache/", "usecache", 2);
}

bool qel_cached_movie::check_frame_cache()
{
    if (usecache_setting() > 0) {
        bool ok = true;
        check_cache(this, ok);
        if (!ok) {
            error_text = "User Canceled";
            return false;
        }
    }
    if (cached) {
        // Served from the frame cache: the decoder comes back only when a chunk must be rebuilt.
        drop_decoder();
    }
    return true;
}

void qel_cached_movie::upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    if (frame_count > 0) {
        // Called only so that the slots exist before the upload; the result is not needed.
        get_frame_slot(static_cast<uint32_t>(frame_texture));
        if (usecache_setting() == 0) {
            // Must run before the pooled upload, because frame_texture holds the frame number only
            // until that call replaces it with the texture.
            load_frame(frame_texture, 0);
        }
    }
    qel_pooledmedia::upload_frame(frame_texture, clip, look_ahead);
}
