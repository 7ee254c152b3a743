#pragma once
// The compress thread: builds the frame cache of movies in the background while the show runs.
// Media of the frame-cached kinds queue the chunks that have no file yet; the thread decodes the
// 50 frames of each through the media itself, compresses every frame to DXT1 or DXT5 (or keeps
// raw BGRA for lossless media), packs it with LZF and writes the chunk file. Progress goes to the
// editor's compression panel and out as a remote-control reply, through services the higher
// folders fill. Jobs can be suspended per media.
//
// The media manager starts it (priority 10) and ends it first. Every operation but the body may
// be called on any thread.

#include "media/qel_cachethread.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

class qel_cached_media;

struct qel_compression_job {
    bool suspended = false;
    // Frames queued for the media so far, and frames compressed so far.
    int32_t total = 0;
    int32_t done = 0;
    // First frames of the chunks still to build.
    std::set<int32_t> pending;
};

using qel_compression_jobs = std::map<qel_cached_media*, qel_compression_job>;

// Progress goes to compression_listener_seam (media_seams.h); while it is empty the thread starts
// at once and reports to nobody.
class qel_compressthread : public qel_cachethread {
public:
    qel_compressthread() = default;
    ~qel_compressthread() override { stop(); }

    // Media of type id above 3: nothing. Else the chunk holding the frame joins the media's job
    // (made when missing) unless it is queued already or failed before in this run, and the
    // job's total grows by that chunk's frames.
    void queue_chunk(qel_cached_media* media, int frame);
    // Forgets the media's job (the media manager, before it deletes a media). Waits while the
    // thread is working on that media.
    void remove_media_jobs(qel_cached_media* media);
    void toggle_suspend(qel_cached_media* media);
    int count_pending_jobs();
    bool has_pending_jobs();
    // The smallest pending chunk of the first job that is neither suspended nor of a media being
    // opened; a job with nothing pending is erased on the way. False when there is no work.
    bool take_next_job(qel_cached_media*& media, int& frame);
    // One frame of the media is compressed: progress out, and once every queued frame is done
    // the media is marked as served from the frame cache (on the GUI thread).
    void report_frame_done(qel_cached_media* media);
    // Sets in_use of the slots of the chunk holding the frame (at most 50, not past the last).
    static void mark_chunk_slots(bool in_use, qel_cached_media* media, int frame);

    // Builds the chunk starting at `first_frame` unless its file already loads (the work on a job
    // that take_next_job gave). True when the chunk exists afterwards. A failure is reported once
    // per media and leaves no chunk file.
    bool build_chunk(qel_cached_media* media, int first_frame);

    qel_compression_jobs jobs_copy();
    // True while no job has work left and no chunk is being built.
    bool is_idle();

protected:
    ExitCode Entry() override;

private:
    // Reports a failed chunk: once per media in this run.
    void report_failure(qel_cached_media* media, int first_frame, const std::string& reason);
    void show_jobs_on_gui_thread();

    std::mutex jobs_lock;
    std::condition_variable work_changed;
    qel_compression_jobs jobs;
    // The media whose chunk is being built, or null.
    qel_cached_media* working = nullptr;
    int32_t working_chunk = -1;
    // Chunks that failed in this run, by media: not queued again until the next start.
    std::map<qel_cached_media*, std::set<int32_t>> failed_chunks;
    std::set<qel_cached_media*> reported_media;
};
