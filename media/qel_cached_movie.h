#pragma once
// The common part of the frame-cached movie media (the AVI and QuickTime kinds): a movie decoded
// through one movie reader per media into frame slots, for the compress thread that builds the
// frame cache from them and, without a frame cache, for playback. Frames go into their slots as
// 32-bit BGRA with the bottom row of the picture first, the row order of the frame cache.

#include "media/movie_frame_source.h"
#include "media/qel_pooledmedia.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// "usecache" under "/filecache/": 0 no frame cache, 1 beside the movie, 2 one absolute folder.
int usecache_setting();

class qel_cached_movie : public qel_pooledmedia {
public:
    qel_cached_movie();
    ~qel_cached_movie() override;

    bool is_frame_sequence() override { return true; }
    // With the frame cache off ("usecache" 0) the frame is decoded first; then the pooled upload.
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;

    // True once the movie's decoder is open (opened on demand).
    bool has_decoder();
    // Seeks the decoder made so far.
    int64_t decoder_seeks();

protected:
    // The texts and the setting of one kind's open.
    struct open_texts {
        const char* missing_file;        // the file does not exist
        const char* settings_path;       // where the kind's "open" flag lives
        const char* refused_by_settings; // that flag is off
        const char* no_video;            // the file holds no pictures
        const char* unreadable;          // followed by the reader's result code
    };
    // The open of both kinds: the file, the kind's "open" flag, the geometry from a decoder
    // (check_open; "setDimensions failed" when refused), then check_frame_cache. On failure
    // error_text says why.
    bool open_movie(const std::string& name, const open_texts& texts);
    // The frame's slot when it is still empty, else null.
    qel_frameslot* empty_slot(int frame);
    // The last step of open: with the frame cache in use, finds the movie's chunk files and has
    // the missing ones built (which may ask the operator); a served movie lets its decoder go.
    // False, with "User Canceled", when the operator declines.
    bool check_frame_cache();
    // Opens the decoder when it is not open; false when it cannot be.
    bool ensure_decoder();
    // Lets the decoder go (a media served from the frame cache decodes nothing).
    void drop_decoder();
    // Copies a decoded picture (top row first) into the slot, bottom row first, unless the slot
    // already holds something. True when stored.
    bool store_picture(qel_frameslot* slot, const uint8_t* bgra);

    std::unique_ptr<movie_frame_source> source;
    std::mutex source_lock;
    // Rows of one picture turned over, reused between frames.
    std::vector<uint8_t> flipped;
};
