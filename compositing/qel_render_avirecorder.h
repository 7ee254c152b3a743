#pragma once
// The AVI recorder: the GUI thread posts frames, a worker thread of its own compresses and writes
// them. One frame waits at most: a frame posted while the previous one still waits replaces it
// (the newest is kept, the replaced one counted as dropped), so a slow compressor drops frames
// instead of holding up the frame loop. The frame size is fixed when a recording starts.
//
// A frame is a 24-bit bottom-up picture (avi_frame_encoder.h) of height x dib_stride(width)
// bytes. Two locks, never held together: one over the waiting frame, one over the writer.

#include "compositing/qel_aviwriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class qel_render_avirecorder {
public:
    enum class start_result {
        started,    // frames posted from now on are recorded
        cancelled,  // the codec choice was cancelled; nothing was created
        failed,     // reported to the operator; nothing is left behind
    };

    // Starts the worker, which waits for frames.
    qel_render_avirecorder();
    // Stops a running recording and ends the worker.
    ~qel_render_avirecorder();
    qel_render_avirecorder(const qel_render_avirecorder&) = delete;
    qel_render_avirecorder& operator=(const qel_render_avirecorder&) = delete;

    // GUI thread. Opens a recording of width x height frames at frame_rate frames per second into
    // path (".avi" appended when the name holds no "avi"), ending a recording that still runs.
    start_result start(const std::string& path, uint32_t width, uint32_t height, int frame_rate);
    // GUI thread. Hands over one frame of frame_size() bytes; false when no recording runs or the
    // size is not the recording's (the frame is then ignored).
    bool post_frame(const uint8_t* frame, size_t size);
    // GUI thread. Drops a waiting frame, finishes the file and ends the recording; a running write
    // completes first. False when the file could not be finished whole (reported; it keeps the
    // frames there was room to index, and is removed when there were none).
    bool stop();

    // True once a write failed: the recording has ended on its own, its file finished with the
    // frames that reached it (removed when none did) and the error reported ("Capture AVI
    // FAILED: ..."). The owner then stops the recording. Cleared by the next start.
    bool failed() const { return failure.load(); }
    bool recording() const;
    size_t frame_size() const;
    // Of the current (or last) recording.
    uint64_t frames_written() const;
    uint64_t frames_dropped() const;
    std::string file_name() const;
    // Waits until every posted frame has been written or dropped; false when the time ran out.
    bool wait_until_written(std::chrono::milliseconds timeout);

    // The codec question of later recordings (the codec choice dialog by default).
    void set_codec_chooser(qel_aviwriter::codec_chooser chooser);
    // Segment size of later recordings' files (smaller values only serve tests).
    void set_segment_limit(uint64_t limit);

private:
    void run();
    // Finishes the writer's file; the caller holds writer_lock.
    bool close_writer();
    // After a failed write: keeps what was written; the words of the report saying so. The caller
    // holds writer_lock.
    std::string kept_outcome();

    mutable std::mutex frame_lock;
    std::condition_variable frame_posted;
    std::condition_variable frame_taken;
    std::vector<uint8_t> post_buffer;
    bool frame_pending = false;
    bool writing = false;      // the worker holds a frame it has not written yet
    bool quitting = false;
    bool active = false;       // a recording runs
    uint64_t session = 0;      // counts recordings, so a frame never reaches the next one
    size_t bytes_per_frame = 0;
    uint64_t written = 0;
    uint64_t dropped = 0;

    mutable std::mutex writer_lock;
    qel_aviwriter writer;
    uint64_t writer_session = 0;

    std::atomic<bool> failure{false};
    std::thread worker;
};
