#pragma once
// What the media engine needs of the folders above it (the editor, the renderer, remote control),
// each as a small interface behind its seam (shell/qel_seam.h). The program fills them at start;
// while one is empty the engine goes on without it.

#include "shell/qel_seam.h"

#include <cstdint>
#include <map>
#include <string>

class qel_cached_media;
struct qel_compression_job;
using qel_compression_jobs = std::map<qel_cached_media*, qel_compression_job>;

// The editor, which makes the clips that show opened media. GUI thread.
class qel_media_clip_maker {
public:
    virtual ~qel_media_clip_maker() = default;
    // One clip showing the media (null: a clip without media).
    virtual void create_clip(qel_cached_media* media) = 0;
};
extern qel_seam<qel_media_clip_maker> media_clip_maker_seam;

// Where the compress thread's progress goes: the editor's compression panel and the remote
// control's "compressionstatus" reply.
class qel_compression_listener {
public:
    virtual ~qel_compression_listener() = default;
    // Compress thread: whether building may start (the editor exists).
    virtual bool ready() = 0;
    // GUI thread: the jobs changed (a chunk was queued or a job removed); the panel rebuilds its
    // lines from the copy.
    virtual void show_jobs(const qel_compression_jobs& jobs) = 0;
    // Compress thread: a frame of the media was compressed.
    virtual void update_job(qel_cached_media* media, int32_t total, int32_t done) = 0;
    // Compress thread: the media file's full path and done / total.
    virtual void send_status(const std::string& media_path, float fraction) = 0;
};
extern qel_seam<qel_compression_listener> compression_listener_seam;

// The renderer's current output texture, which the program's own capture device shows. GUI thread.
class qel_output_texture_source {
public:
    virtual ~qel_output_texture_source() = default;
    // The texture; 0 while there is none.
    virtual uint32_t output_texture() = 0;
};
extern qel_seam<qel_output_texture_source> output_texture_source_seam;
