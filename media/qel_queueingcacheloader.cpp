#include "media/qel_queueingcacheloader.h"

#include "media/qel_media_clip.h"
#include "media/qel_cache_chunk_media.h"
#include "media/qel_cached_media.h"
#include "media/qel_compressthread.h"
#include "media/qel_mediamanager.h"
#include "shell/log.h"
#include "shell/se_translator.h"

#include <vector>

namespace {

// The pause before each media of a pass, and the sleep between passes while there is no media.
constexpr int pass_wait_ms = 10;
constexpr int quiet_wait_ms = 500;

bool holds_chunk_data(qel_frameslot* slot)
{
    std::lock_guard<std::recursive_mutex> guard(slot->lock);
    return slot->format == frame_format_dxt1 || slot->format == frame_format_dxt5 ||
           slot->format == frame_format_raw_bgra;
}

bool has_clips_to_follow(qel_cached_media* media)
{
    if (media->get_type_id() > 3 || media->get_frame_count() == 0) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(media->media_lock);
    return !media->clip_users.empty();
}

}  // namespace

void qel_queueingcacheloader::load_ahead(qel_cached_media* media)
{
    if (!media || media->get_type_id() > 3 || media->get_frame_count() == 0) {
        return;
    }
    std::vector<int32_t> needed;
    {
        std::lock_guard<std::recursive_mutex> guard(media->media_lock);
        for (const auto& user : media->clip_users) {
            qel_media_clip* clip = user.second.get();
            bool dead = clip == nullptr;
            if (clip) {
                try {
                    clip->read_ahead(needed, 8);
                } catch (...) {
                    dead = true;
                }
            }
            if (dead) {
                report_error("qel_queueingcacheloader::Entry(): clip null ref");
                media->clip_users.clear();
                break;
            }
        }
    }
    for (const int32_t frame : needed) {
        if (should_end()) {
            return;
        }
        const int wrapped = media->wrap_frame_index(static_cast<float>(frame));
        if (holds_chunk_data(media->get_frame_slot(static_cast<uint32_t>(wrapped)))) {
            continue;
        }
        const qel_chunk_load_result result = load_media_chunk(media, wrapped);
        // A damaged chunk file, or a missing one of a media served from the frame cache, is built
        // again from the movie.
        const bool damaged = result != qel_chunk_load_result::missing && chunk_needs_building(result);
        if ((damaged || (media->cached && result == qel_chunk_load_result::missing))) {
            if (qel_mediamanager* manager = qel_mediamanager::instance()) {
                if (qel_compressthread* compressor = manager->compress_thread()) {
                    compressor->queue_chunk(media, wrapped);
                }
            }
        }
    }
}

void qel_queueingcacheloader::hurry()
{
    if (!hurried.exchange(true)) {
        wake();
    }
}

wxThread::ExitCode qel_queueingcacheloader::Entry()
{
    install_se_translator();
    bool nothing_followed = false;
    while (keep_running()) {
        // A hurry is owed one whole pass without pauses that begins after it came: the media a
        // pass has gone by already may be the one whose frame is missing.
        bool quick = hurried.exchange(false);
        if (!quick) {
            // While no clip plays a media of the frame cache there is nothing to read ahead: the
            // thread sleeps longer, and a frame found missing (hurry) wakes it at once.
            idle_for(nothing_followed ? quiet_wait_ms : pass_wait_ms);
            quick = hurried.exchange(false);
        }
        qel_mediamanager* manager = qel_mediamanager::instance();
        if (!manager) {
            continue;
        }
        nothing_followed = true;
        for (const auto& entry : manager->media_snapshot()) {
            // Waits here while the media manager replaces a media in place.
            if (!keep_running()) {
                break;
            }
            // A media removed from the map while this thread was paused is gone: only what the
            // map still holds under that name is read.
            if (manager->find_media(entry.first) != entry.second) {
                continue;
            }
            if (!quick) {
                // A media no clip plays takes no pause.
                if (!has_clips_to_follow(entry.second)) {
                    continue;
                }
                nothing_followed = false;
                idle_for(pass_wait_ms);
                if (hurried.load()) {
                    // Hurried during this pause: the quick pass starts again from the first media.
                    break;
                }
            }
            load_ahead(entry.second);
        }
    }
    remove_se_translator();
    return 0;
}
