/*
 * Writes posted pictures to a video file on a worker thread, so that the posting thread does not
 * wait for the file. A posted frame is copied into a single slot; the worker copies it out and
 * writes it, and a newer post replaces a frame still waiting there. One lock guards the slot, its
 * flags and the counts, the other guards the writer; no code here holds both at once. Session
 * numbers tie a frame in the worker's hands to its recording, so it cannot land in a later file.
 */
#include "compositing/qel_render_avirecorder.h"

#include "shell/log.h"

#include <exception>

qel_render_avirecorder::qel_render_avirecorder()
{
    // Started in the body, when all members are constructed, because run() uses the locks and
    // conditions at once.
    worker = std::thread([this] { run(); });
}

qel_render_avirecorder::~qel_render_avirecorder()
{
    if (recording()) {
        stop();
    }
    {
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> guard(frame_lock);
        quitting = true;
    }
    frame_posted.notify_all();
    worker.join();
}

qel_render_avirecorder::start_result qel_render_avirecorder::start(const std::string& path, uint32_t width,
                                                                   uint32_t height, int frame_rate)
{
    try {
        if (recording()) {
            stop();
        }
        // Every size of this recording comes from these values.
        const bitmap_info_header format = make_dib_format(width, height);
        int status = 0;
        std::string error;
        std::string name;
        {
            std::lock_guard<std::mutex> guard(writer_lock);
            writer.set_file_name(path);
            writer.frame_rate = frame_rate;
            writer.bitmap_info = format;
            status = writer.open();
            error = writer.get_error_text();
            name = writer.get_file_name();
            // Counted up even when opening failed: a frame taken under an earlier number no longer
            // matches in run().
            ++writer_session;
        }
        if (status == 1) {
            return start_result::cancelled;
        }
        if (status != 0) {
            report_error(wxString::FromUTF8(error));
            return start_result::failed;
        }
        {
            std::lock_guard<std::mutex> guard(frame_lock);
            session = writer_session;
            bytes_per_frame = format.biSizeImage;
            // The buffer gets exactly the size post_frame demands, so its copy always fits.
            post_buffer.assign(bytes_per_frame, 0);
            frame_pending = false;
            written = 0;
            dropped = 0;
            active = true;
        }
        failure = false;
        log_printf("Recording to %s: %u x %u at %i frames per second", name.c_str(), width, height, frame_rate);
        return start_result::started;
    } catch (const std::exception&) {
    } catch (...) {
    }
    report_error("Capture AVI FAILED");
    // The guards inside the try block were released as the exception left it, so this lock can be
    // taken here again.
    std::lock_guard<std::mutex> guard(writer_lock);
    writer.abandon();
    return start_result::failed;
}

// Returns true once the frame is in the slot, which does not mean it will be written. False means
// no active recording or a size other than that of the recording.
bool qel_render_avirecorder::post_frame(const uint8_t* frame, size_t size)
{
    {
        std::lock_guard<std::mutex> guard(frame_lock);
        if (!active || size != bytes_per_frame) {
            return false;
        }
        // If A is being written and B waits, posting C overwrites B: one frame dropped, and A and
        // C are left to write.
        if (frame_pending) {
            ++dropped;
        }
        std::copy(frame, frame + size, post_buffer.begin());
        frame_pending = true;
    }
    frame_posted.notify_one();
    return true;
}

bool qel_render_avirecorder::stop()
{
    bool finished = true;
    uint64_t frames = 0;
    uint64_t lost = 0;
    try {
        {
            // Closing the slot first keeps new frames out while the file is being closed. A frame
            // still waiting is given up and counted as dropped.
            std::lock_guard<std::mutex> guard(frame_lock);
            if (frame_pending) {
                ++dropped;
            }
            frame_pending = false;
            active = false;
            frames = written;
            lost = dropped;
        }
        frame_taken.notify_all();
        std::string name;
        {
            // Waits for a write in progress. A frame the worker has taken but not begun to write
            // then finds a changed session number and is not written.
            std::lock_guard<std::mutex> guard(writer_lock);
            ++writer_session;
            name = writer.get_file_name();
            finished = close_writer();
        }
        {
            // A frame the writer took before the recording ended is counted, written or dropped,
            // before the figures are read.
            std::unique_lock<std::mutex> guard(frame_lock);
            frame_taken.wait(guard, [this] { return !writing; });
            frames = written;
            lost = dropped;
        }
        if (finished) {
            log_printf("Recording to %s ended: %llu frames written, %llu dropped", name.c_str(),
                       static_cast<unsigned long long>(frames), static_cast<unsigned long long>(lost));
        }
    } catch (...) {
        report_error("Stopping Capture Avi failed");
        return false;
    }
    return finished;
}

// The caller holds writer_lock. A writer that is already closed counts as success.
bool qel_render_avirecorder::close_writer()
{
    if (!writer.is_open()) {
        return true;
    }
    if (writer.close()) {
        return true;
    }
    const std::string kept = writer.frames_in_file() > 0
                                 ? std::to_string(writer.frames_in_file()) + " frames are kept in " + writer.get_file_name()
                                 : std::string("the recording was removed, it held no frame");
    report_error(wxString::FromUTF8("Capture AVI FAILED: " + writer.get_error_text() + " - " + kept + "."));
    return false;
}

// Ends the file after a failed write and gives the closing words of the error message. The caller
// holds writer_lock; an exception here abandons the file instead of reaching the worker loop.
std::string qel_render_avirecorder::kept_outcome()
{
    try {
        if (writer.keep_written()) {
            return "the " + std::to_string(writer.frames_in_file()) + " frames written before are kept in " +
                   writer.get_file_name() + ".";
        }
    } catch (...) {
        writer.abandon();
    }
    return "the recording was removed, it held no frame.";
}

bool qel_render_avirecorder::recording() const
{
    std::lock_guard<std::mutex> guard(frame_lock);
    return active;
}

size_t qel_render_avirecorder::frame_size() const
{
    std::lock_guard<std::mutex> guard(frame_lock);
    return bytes_per_frame;
}

uint64_t qel_render_avirecorder::frames_written() const
{
    std::lock_guard<std::mutex> guard(frame_lock);
    return written;
}

uint64_t qel_render_avirecorder::frames_dropped() const
{
    std::lock_guard<std::mutex> guard(frame_lock);
    return dropped;
}

std::string qel_render_avirecorder::file_name() const
{
    std::lock_guard<std::mutex> guard(writer_lock);
    return writer.get_file_name();
}

// True when no frame is waiting or in the worker's hands, false when the timeout passes first. A
// dropped frame also ends the wait.
bool qel_render_avirecorder::wait_until_written(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(frame_lock);
    return frame_taken.wait_for(guard, timeout, [this] { return !frame_pending && !writing; });
}

void qel_render_avirecorder::set_codec_chooser(qel_aviwriter::codec_chooser chooser)
{
    std::lock_guard<std::mutex> guard(writer_lock);
    writer.choose_codec = std::move(chooser);
}

void qel_render_avirecorder::set_segment_limit(uint64_t limit)
{
    std::lock_guard<std::mutex> guard(writer_lock);
    writer.segment_limit = limit;
}

void qel_render_avirecorder::run()
{
    std::vector<uint8_t> work;
    for (;;) {
        uint64_t frame_session = 0;
        {
            std::unique_lock<std::mutex> guard(frame_lock);
            frame_posted.wait(guard, [this] { return quitting || frame_pending; });
            // Tested before the frame, so quitting leaves a waiting frame unwritten.
            if (quitting) {
                return;
            }
            work.assign(post_buffer.begin(), post_buffer.end());
            frame_pending = false;
            // Set under the same lock that clears frame_pending; otherwise a waiter could see both
            // false while the frame is still unwritten.
            writing = true;
            frame_session = session;
        }
        bool wrote = false;
        std::string error;
        std::string outcome;
        {
            // frame_lock is free during the write, so post_frame can go on filling the slot.
            std::lock_guard<std::mutex> guard(writer_lock);
            if (frame_session == writer_session && writer.is_open()) {
                try {
                    wrote = writer.write_frame(work.data());
                    if (!wrote) {
                        error = writer.get_error_text();
                    }
                } catch (const std::exception& exception) {
                    error = exception.what();
                } catch (...) {
                    error = "unknown error";
                }
                if (!wrote) {
                    outcome = kept_outcome();
                }
            }
        }
        if (!error.empty()) {
            failure = true;
            report_error(wxString::FromUTF8("Capture AVI FAILED: " + error + " - " + outcome));
        }
        {
            std::lock_guard<std::mutex> guard(frame_lock);
            writing = false;
            if (wrote) {
                ++written;
            } else if (frame_session == session) {
                ++dropped;
                if (!error.empty()) {
                    // Frames posted from now on are refused until the owner stops the recording.
                    active = false;
                    frame_pending = false;
                }
            }
        }
        frame_taken.notify_all();
    }
}
