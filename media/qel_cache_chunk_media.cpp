// The frame-cache chunk reader for the media engine's movies: chunk names in a media's cache
// folder, and a media's frame slots as the frame owner the reader loads chunks into.

#include "media/qel_cache_chunk_media.h"

#include "media/qel_cached_media.h"
#include "media/qel_frameslot.h"
#include "media/qel_loadedchunk.h"
#include "media/qel_mediamanager.h"

#include <memory>
#include <mutex>

namespace {

bool is_chunk_format(uint32_t format)
{
    return format == frame_format_dxt1 || format == frame_format_dxt5 || format == frame_format_raw_bgra;
}

// Adapts one media to the interface load_chunk works through. The media is held by plain pointer
// and is not kept alive, so it must outlive every use of this object.
class cached_media_chunk_owner : public qel_chunk_media {
public:
    explicit cached_media_chunk_owner(qel_cached_media* owner) : media(owner) {}

    const void* media_key() const override { return media; }

    // Works on a local copy of the cache base, so the media's own value keeps its name while the
    // folder part carries over into the path, returned as UTF-8.
    std::string chunk_path(int32_t first_frame) const override
    {
        wxFileName name = media->get_cache_base();
        media->chunk_file_name(first_frame, name);
        return std::string(name.GetFullPath().utf8_str());
    }

    qel_chunk_media_facts facts() const override { return chunk_facts_of(media); }

    void adopt_chunk_values(bool format4, float ms_per_frame) override
    {
        media->set_format4(format4);
        media->ms_per_frame = ms_per_frame;
    }

    void attach_chunk_frame(int32_t frame, const uint8_t* data, uint64_t size, uint32_t format) override
    {
        media->get_frame_slot(static_cast<uint32_t>(frame))->attach_chunk_data(data, static_cast<int32_t>(size), format);
    }

    void detach_chunk_frame(int32_t frame, const uint8_t* begin, const uint8_t* end) override
    {
        qel_frameslot* slot = media->get_frame_slot(static_cast<uint32_t>(frame));
        // Testing and clearing the slot under one hold of its lock keeps another thread that takes
        // the lock from swapping the data in between. A slot whose data lie outside the given
        // range is left as it is, since it no longer refers to this chunk's buffer.
        std::lock_guard<std::recursive_mutex> guard(slot->lock);
        // Empty data of the last record may point at the buffer's very end.
        if (is_chunk_format(slot->format) && slot->data >= begin && slot->data <= end) {
            slot->clear();
        }
    }

    void add_frame_memory(int64_t bytes) override { frame_memory_total += bytes; }

    void report_loaded_range(int32_t first_frame, int32_t last_frame, uint64_t bytes) override
    {
        // Without a manager the range simply goes unreported.
        if (qel_mediamanager* manager = qel_mediamanager::instance()) {
            manager->register_loaded_chunk(media, first_frame, last_frame, static_cast<int64_t>(bytes));
        }
    }

private:
    qel_cached_media* media;
};

}  // namespace

// Replaces only name and extension, so the folder must already be set. Every frame of a chunk
// gives the same name: 100, 137 and 149 all give "__100.qlc".
void qel_cached_media::chunk_file_name(int frame, wxFileName& name)
{
    name.SetName(wxString::Format("__%i", chunk_first_frame(frame)));
    name.SetExt(cache_chunk_extension);
}

// Folds every result other than loaded into 0; callers that need the reason use load_media_chunk.
int qel_cached_media::load_cache_chunk(qel_cached_media* media, int frame)
{
    return load_media_chunk(media, frame) == qel_chunk_load_result::loaded ? 1 : 0;
}

qel_chunk_media_facts chunk_facts_of(qel_cached_media* media)
{
    qel_chunk_media_facts result;
    result.width = media->width;
    result.height = media->height;
    result.frame_count = media->get_frame_count();
    result.alpha = media->has_alpha();
    result.format4 = media->is_format4();
    return result;
}

qel_chunk_load_result load_media_chunk(qel_cached_media* media, int frame)
{
    // Must come before the index is wrapped, as there is no valid frame to wrap to in an empty
    // movie.
    if (!media || media->get_frame_count() == 0) {
        return qel_chunk_load_result::no_frames;
    }
    const int wrapped = media->wrap_frame_index(static_cast<float>(frame));
    // Shared ownership lets the loader keep the adapter beyond this call.
    const auto owner = std::make_shared<cached_media_chunk_owner>(media);
    return load_chunk(owner, wrapped);
}

// True also for files left on disk but unusable, such as a mismatch. Results not listed, loaded
// among them, give false, so a new enumerator that calls for building must be added here.
bool chunk_needs_building(qel_chunk_load_result result)
{
    switch (result) {
    case qel_chunk_load_result::missing:
    case qel_chunk_load_result::removed_empty:
    case qel_chunk_load_result::removed_truncated:
    case qel_chunk_load_result::invalid_header:
    case qel_chunk_load_result::mismatch:
    case qel_chunk_load_result::ended_early:
    case qel_chunk_load_result::corrupt:
    case qel_chunk_load_result::no_frames:
        return true;
    default:
        return false;
    }
}

// Any frame of the chunk will do, but unlike in load_media_chunk it is not wrapped here. With 120
// frames in the movie, frame 110 belongs to the chunk starting at 100, which holds 20 frames.
qel_cache_chunk_header chunk_header_for_media(qel_cached_media* media, int frame)
{
    qel_chunk_header_values values;
    values.width = media->width;
    values.height = media->height;
    values.ms_per_frame = media->get_ms_per_frame();
    values.media_frames = media->get_frame_count();
    values.frame = frame;
    values.format4 = media->is_format4();
    values.alpha = media->has_alpha();
    values.source_name = media->get_full_name();
    values.terminate_source_name = true;
    values.created = static_cast<int32_t>(local_time_seconds());
    return make_chunk_header(values);
}
