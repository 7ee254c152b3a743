#pragma once
// A still picture in any format the image library (FreeImage) reads, as a media of one frame.
//
// Opening only checks the file and starts the picture's own loader thread, so the GUI never waits
// for a large picture; until the loader has finished the media measures 1 x 1. The loader decodes
// the picture into pending pixels (BGRA, bottom row first, as the image library stores them); the
// next upload_frame moves them into a texture. Ordinary pictures get a long-lived texture and
// their pixels are freed. Pictures whose RGBA bytes exceed "image_maxbytes_for_static_texture"
// are compressed once to DXT5, kept in memory that way, and uploaded into a texture of the current
// frame each time they are shown. Pictures of the program's own user interface (internal media)
// are never shrunk or compressed.
//
// Settings under "/media/images/": "open" (pictures may be opened at all), "shrink" and "maxedge"
// (limit the edge of non-internal pictures), "image_maxbytes_for_static_texture".
//
// Threads: open, upload_frame, on_frame_end and the destructor run on the GUI thread with the GL
// context current; load_picture runs on the loader thread, which writes the geometry, then hands
// the pixels over through `pending` (release store, acquire load). The destructor waits for the
// loader. A load that fails on the loader thread is reported on the GUI thread at the next upload
// or frame end.

#include "media/qel_cached_media.h"

#include <atomic>
#include <cstdint>
#include <memory>

class qel_picture_loader;

// Size of the DXT5 image kept for a compressed picture: the sides rounded down to multiples of 4,
// and the bytes of that image (at least 16).
struct qel_picture_dxt_geometry {
    int32_t width = 0;
    int32_t height = 0;
    int64_t bytes = 0;
};
qel_picture_dxt_geometry picture_dxt_geometry(int32_t width, int32_t height);

class qel_cached_pic : public qel_cached_media {
public:
    qel_cached_pic();
    // Waits for the loader thread, frees the pending pixels and gives the picture's long-lived
    // texture back to the pool.
    ~qel_cached_pic() override;

    int get_type_id() override { return media_type_picture; }
    // Checks the setting and the file, measures 1 x 1 and starts the loader thread.
    bool open(const std::string& name) override;
    // The loader thread does the work.
    void load_frame(int frame, int mode) override {}
    // Hands back the texture of an earlier upload (the pool's black texture before there is one)
    // and moves pending pixels into the picture's texture.
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;
    // Reports a load that failed on the loader thread.
    void on_frame_end() override;
    // A new version each time a load succeeds; 0 while loading, after a failure, or not opened.
    uint64_t still_picture_version() override;
    bool is_reloadable() override { return true; }

    // Non-internal pictures whose RGBA bytes exceed the static-texture limit are kept as DXT5.
    bool should_compress();
    // Decodes the file (loader thread); the pending data, or null with error_text set.
    uint8_t* load_picture();
    // Waits until the loader thread has ended; nothing when none runs.
    void wait_for_loader();
    // True once the loader has finished, successfully or not (and for a picture never opened).
    bool load_finished() const;

    // The static-texture limit in bytes, read from the settings on first use and held
    // process-wide (read again while it is 0).
    static int64_t static_texture_limit();
    // Tests: the next use reads the limit again.
    static void forget_static_texture_limit();

    // Picture loaders decoding right now; while more than one runs, each DXT encoding uses a
    // single worker.
    static std::atomic<int32_t> active_picture_loaders;

    // GL texture of the last upload; 0 before.
    uint32_t texture = 0;
    // Bytes of the pending DXT5 image.
    int64_t pending_dxt_bytes = 0;
    // Largest edge a non-internal picture may keep.
    int32_t max_edge = 0;
    // Decoded data waiting for upload, or null: width x height BGRA pixels, or one DXT5 image.
    std::atomic<uint8_t*> pending{nullptr};

protected:
    // The GL edge: the driver's largest texture size (0 when unknown).
    virtual int32_t max_texture_size();

private:
    friend class qel_picture_loader;
    enum load_state_value : int { state_idle, state_loading, state_loaded, state_failed, state_failure_reported };

    // The loader thread's body.
    void run_loader();
    // On the GUI thread: reports a failed load once.
    void report_failed_load();

    std::unique_ptr<qel_picture_loader> loader;
    std::atomic<int> load_state{state_idle};
    // The version of the last successful load (set before load_state says loaded).
    std::atomic<uint64_t> picture_version{0};
    // The pending data are a DXT5 image (set by the loader before `pending`).
    bool pending_dxt = false;
};
