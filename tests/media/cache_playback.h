#pragma once
// Playing a frame-cached media the way a clip does, for tests on a real GL context: a clip at a
// speed that tells the cache loader which chunks lie ahead, and the bar codes of the frames that
// reach a texture.

#include "media/qel_cached_media.h"
#include "media/qel_frameslot.h"
#include "media/qel_mediamanager.h"
#include "shell/qel_config.h"
#include "tests/media/texture_bar_codes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// A clip that plays at a speed from a position; the cache loader asks it for the chunks ahead.
struct playing_clip : test_media_clip {
    std::atomic<double> position{0.0};
    std::atomic<double> speed{1.0};
    std::atomic<int> frames{1};

    bool read_ahead(std::vector<int32_t>& first_frames, int count) override
    {
        const int n = frames.load();
        const int step = speed.load() < 0.0 ? -50 : 50;
        const int frame = ((static_cast<int>(std::floor(position.load())) % n) + n) % n;
        int chunk = frame / 50 * 50;
        const int last_chunk = (n - 1) / 50 * 50;
        for (int i = 0; i < count; ++i) {
            first_frames.push_back(chunk);
            chunk += step;
            chunk = chunk > last_chunk ? 0 : chunk < 0 ? last_chunk : chunk;
        }
        return true;
    }
};

using owned_clip = owned_test_clip<playing_clip>;

inline bool wait_for(const std::function<bool()>& condition, qel_mediamanager& manager, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // The GUI thread's share: tasks the frame-cache threads handed over.
        manager.recycle_frame_textures();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline uint32_t slot_format(qel_cached_media* media, int frame)
{
    qel_frameslot* slot = media->get_frame_slot(static_cast<uint32_t>(frame));
    std::lock_guard<std::recursive_mutex> guard(slot->lock);
    return slot->format;
}

inline bool holds_chunk(qel_cached_media* media, int frame)
{
    const uint32_t format = slot_format(media, frame);
    return format == frame_format_dxt1 || format == frame_format_dxt5 || format == frame_format_raw_bgra;
}

// Plays `ticks` frames from `start` at the speed; `from_cache` insists that every frame comes
// out of a loaded chunk. The bar codes shown, in order.
inline std::vector<int> play(qel_mediamanager& manager, qel_cached_media* media, owned_clip& clip, double start, double speed,
                      int ticks, bool from_cache)
{
    const int n = static_cast<int>(media->get_frame_count());
    clip.clip.frames = n;
    clip.clip.speed = speed;
    clip.clip.position = start;
    std::vector<int> codes;
    for (int t = 0; t < ticks; ++t) {
        const int frame = media->wrap_frame_index(static_cast<float>(clip.clip.position.load()));
        const bool ready = wait_for(
            [&] { return from_cache ? holds_chunk(media, frame) : slot_format(media, frame) != 0; }, manager);
        if (!ready) {
            // The frames after it would wait as long each: the run ends here.
            ADD_FAILURE() << "frame " << frame << " never arrived";
            break;
        }
        codes.push_back(shown_code(media, clip, frame));
        manager.recycle_frame_textures();
        clip.clip.position = clip.clip.position.load() + speed;
    }
    return codes;
}

inline std::vector<int> expected_codes(int frames, double start, double speed, int ticks)
{
    std::vector<int> codes;
    double position = start;
    for (int t = 0; t < ticks; ++t) {
        const int frame = static_cast<int>(std::floor(position));
        codes.push_back(((frame % frames) + frames) % frames);
        position += speed;
    }
    return codes;
}

// The settings of a frame cache in `root` (the absolute root, as for a first run done), with the
// movies set to the "Internal Codec".
inline void set_internal_codec_cache(qel_config& store, const std::string& root, const std::vector<std::string>& movies)
{
    store.set_string("/filecache/", "abspath", wxString::FromUTF8(root));
    store.set_int("/filecache/", "usecache", 2);
    store.set_int("/stability/", "runcount", 1);
    for (const std::string& movie : movies) {
        store.set_string("/media/mediafilesettings/" + make_config_key(wxString::FromUTF8(movie)),
                         "internal_externalcodec", "internal");
    }
}
