/*
 * Runs a worker thread that takes waiting jobs from a shared list one at a time and encodes each
 * movie into chunk files of the frame cache. run sleeps, picks a row, hands a copy of the job to
 * encode_job and writes the state back under the list's lock. encode_job decodes on the worker
 * while a ring of compressors works on earlier frames, and appends their records in frame order. A
 * pause (list.running) and stop (stop_requested) both reach it through cancelled. The sink is
 * called on the worker thread.
 */
#include "framepress/qelse_compressthread.h"

#include "framepress/qelse_framecompressor.h"
#include "media/movie_reader.h"
#include "platform/memory_allocator.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// Also the mark of success: run compares encode_job's result with this text and reports anything
// else as an error, so no failure may use the same words.
const char* const qelse_message_no_error = "No error";
const char* const qelse_message_no_cache_path =
    "Cannot get cachpath.\nPlease start and close main application once to set cache path.";
const char* const qelse_message_cancel_first = "User canceled first decoding loop";
const char* const qelse_message_cancel_second = "User canceled second encoding loop";
const char* const qelse_message_fast_video = "Detected video framerate above 100 FPS / suspect damaged video";
const char* const qelse_message_no_frame_rate = "Detected no video framerate / suspect damaged video";
const char* const qelse_message_cannot_create = "Cannot create cache files";

namespace {

const char* const open_error_prefix = "FFMPeg open error: ";
const char* const decode_error_prefix = "FFMPeg decoding error: ";

// The frame timing of a movie of `frames` frames (counted only for rates above 100).
struct frame_timing {
    int64_t ms_per_frame = 0;  // whole milliseconds, for the video information file and the check
    int32_t us_per_frame = 0;  // for the chunk headers
};

// Movies that claim more than 100 frames a second are timed by their duration instead.
const char* time_frames(double rate, int64_t duration_ms, int64_t frames, frame_timing* timing)
{
    // A NaN, infinite, zero or negative rate would spoil the divisions below.
    if (!std::isfinite(rate) || rate <= 0.0) {
        return qelse_message_no_frame_rate;
    }
    double us = 0.0;
    if (rate > 100.0) {
        // frames is not 0 here: encode_job counts the frames for such rates and returns early when
        // none decode. A movie of 10000 ms with 250 frames gets 40 ms and 40000 us a frame.
        timing->ms_per_frame = duration_ms / frames;
        us = 1000.0 * static_cast<double>(duration_ms) / static_cast<double>(frames);
    } else {
        // The milliseconds are cut, the microseconds rounded: 30 frames a second give 33 ms and
        // 33333 us.
        timing->ms_per_frame = static_cast<int64_t>(1000.0 / rate);
        us = 1e6 / rate;
    }
    // Reached only by movies timed by duration, as a rate of up to 100 gives at least 10 ms. 300
    // frames in 2000 ms give 6 and are refused.
    if (timing->ms_per_frame < 10) {
        return qelse_message_fast_video;
    }
    const double rounded = std::round(us);
    // Held to the 32-bit field: a rate of 0.0001 would give 10^10 microseconds.
    timing->us_per_frame = rounded >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(rounded);
    return nullptr;
}

}  // namespace

// processor_count is taken from config, not from settings, which has been moved from by then. Zero
// or a negative number of processors means qelse_processor_count().
qelse_compressthread::qelse_compressthread(qelse_joblist& jobs, qelse_events& events, qelse_compress_settings settings) :
    list(jobs),
    sink(events),
    config(std::move(settings)),
    processor_count(config.processors > 0 ? config.processors : qelse_processor_count())
{
    if (!config.decoders) {
        config.decoders = make_movie_decoder;
    }
}

// Destroying a std::thread that is still joinable would end the program.
qelse_compressthread::~qelse_compressthread()
{
    stop();
}

// Does nothing while a worker has not been joined; after stop it may be called again, as the flag
// is reset before the new thread starts.
void qelse_compressthread::start()
{
    if (worker.joinable()) {
        return;
    }
    stop_requested = false;
    worker = std::thread([this] { run(); });
}

// Waits until the worker has left encode_job, which can take as long as the work on a frame. It
// must not be called from a sink function, since the worker would then join itself.
void qelse_compressthread::stop()
{
    {
        // Under the lock, the flag cannot change between idle's test and its sleep, where the
        // notification would be missed.
        std::lock_guard<std::mutex> guard(wake_lock);
        stop_requested = true;
    }
    wake.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

bool qelse_compressthread::cancelled() const
{
    return stop_requested || !list.running;
}

// Sleeps for config.idle and returns false as soon as a stop is requested. A new job does not wake
// it; the list is looked at again when the time is up.
bool qelse_compressthread::idle()
{
    std::unique_lock<std::mutex> guard(wake_lock);
    return !wake.wait_for(guard, config.idle, [this] { return stop_requested.load(); });
}

void qelse_compressthread::run()
{
    while (idle()) {
        if (!list.running) {
            continue;
        }
        // The search and the encoding work on copies, so the list's lock is not held during the
        // long encoding.
        const std::vector<qelse_job> jobs = list.copy();
        size_t row = 0;
        while (row < jobs.size() && jobs[row].state != qelse_state_waiting) {
            ++row;
        }
        if (row == jobs.size()) {
            // Called again after each idle period for as long as list.running stays set and no job
            // waits.
            sink.all_done();
            continue;
        }
        {
            std::lock_guard<std::recursive_mutex> guard(list.lock);
            // The list may have become shorter since it was copied.
            if (row < list.jobs.size()) {
                list.jobs[row].state = qelse_state_running;
            }
            list.running_row = static_cast<int>(row);
        }
        sink.jobs_changed();

        qelse_job job = jobs[row];
        const std::string message = encode_job(job);
        if (message != qelse_message_no_error) {
            {
                std::lock_guard<std::recursive_mutex> guard(list.lock);
                list.last_error = message;
            }
            sink.job_error();
        }
        {
            std::lock_guard<std::recursive_mutex> guard(list.lock);
            if (row < list.jobs.size()) {
                list.jobs[row].state = job.state;
            }
        }
        sink.jobs_changed();
    }
}

// framepress's main file calls this while static objects are being set up, before OnInit and so
// before start can create a thread. The two sizes are 256 MiB and 32 MiB.
void qelse_compressthread::prepare_process_memory()
{
    platform::limit_allocator_arenas(1);
    platform::keep_heap_top(256u << 20, 32u << 20);
}

std::string qelse_compressthread::encode_job(qelse_job& job)
{
    std::string message = qelse_message_no_error;
    // Set in advance, so each early return below, a cancelled one included, leaves the job in this
    // state; only the end of the pass changes it.
    job.state = qelse_state_error;
    // Declared before the compressors: on every way out they are joined first, then the chunk
    // being filled is removed unless it was committed.
    qel_cache_chunk_writer chunk;
    std::vector<std::unique_ptr<qelse_framecompressor>> compressors;
    try {
        std::unique_ptr<qelse_decoder> decoder = config.decoders(job.path);
        int result = decoder ? decoder->open() : static_cast<int>(movie_file_open_error);
        if (result != movie_ok) {
            return open_error_prefix + qelse_decoder_text(result);
        }
        const std::string folder = cache_folder(job.path, config.config_file);
        if (folder.empty()) {
            return qelse_message_no_cache_path;
        }

        const double rate = decoder->frame_rate();
        // Serves only the estimate of the remaining time; the length stored in the end is the
        // number of frames really read.
        int64_t expected = decoder->frame_count();
        int64_t counted = 0;
        if (std::isfinite(rate) && rate > 100.0) {
            // Timed by the length, which needs the number of frames that decode: counted first.
            for (result = decoder->next_frame(); result == movie_ok; result = decoder->next_frame()) {
                ++counted;
                if (counted % 5 == 0) {
                    sink.progress_text("Prerun, Frame " + std::to_string(counted));
                }
                if (cancelled()) {
                    return qelse_message_cancel_first;
                }
            }
            if (counted == 0) {
                return decode_error_prefix + qelse_decoder_text(movie_no_frame);
            }
            expected = counted;
            // The counting has used up the movie, so the encoding pass needs it from the first
            // frame again.
            result = decoder->rewind();
            if (result != movie_ok) {
                return decode_error_prefix + qelse_decoder_text(result);
            }
        }
        frame_timing timing;
        // counted is still 0 for rates up to 100, where time_frames does not look at it.
        if (const char* failure = time_frames(rate, decoder->duration_ms(), counted, &timing)) {
            return failure;
        }
        const int width = decoder->width();
        const int height = decoder->height();
        const int compressor_count = std::max(1, processor_count);
        for (int i = 0; i < compressor_count; ++i) {
            compressors.push_back(std::make_unique<qelse_framecompressor>(width, height, job.quality));
        }
        const int progress_step = job.quality == qelse_quality_fast ? 10 : 2;
        const auto start = std::chrono::steady_clock::now();

        // One pass. Frame f goes to compressor f % compressor_count, started as soon as it is
        // decoded, so the compressors work while the next frames decode; a compressor still busy
        // with the frame before is waited for and its record appended first, which keeps the
        // records in frame order. Frames [done, read) are in the compressors.
        int64_t read = 0;
        int64_t done = 0;
        bool unconverted = false;  // a handed-over frame could not be converted
        const auto append_failure = [&]() -> std::string {
            return unconverted ? decode_error_prefix + qelse_decoder_text(movie_frame_buffer_empty)
                               : std::string(qelse_message_cannot_create);
        };
        // Takes frame done out of the ring and steps to the next. Callers make sure that done <
        // read; otherwise the compressor would hold no new frame.
        const auto append_oldest = [&]() -> bool {
            qelse_framecompressor& compressor = *compressors[static_cast<size_t>(done % compressor_count)];
            compressor.wait();
            if (!compressor.converted()) {
                unconverted = true;
                return false;
            }
            if (!chunk.append_record(compressor.lzf_data(), compressor.compressed_length())) {
                return false;
            }
            ++done;
            if (done % progress_step == 0) {
                sink.progress_text("Compress, Frame " + std::to_string(done));
                const float elapsed = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
                const float fraction = expected > 0 ? static_cast<float>(done) / static_cast<float>(expected) : 0.0f;
                // Assumes the same pace to the end: 30000 ms for a quarter of the frames give
                // 120000 in all and 90000 left. It shows 0 when the expected count is unknown or
                // already reached.
                const float remaining = fraction > 0.0f && fraction < 1.0f ? elapsed / fraction - elapsed : 0.0f;
                sink.remaining_time(qelse_format_time_span(static_cast<int64_t>(remaining)));
            }
            // A full chunk goes into place at once, so a pause from here on keeps it.
            return done % cache_chunk_frames != 0 || (chunk.patch_frame_count() && chunk.commit());
        };
        int last = movie_ok;
        bool read_past = false;  // the movie ended (or failed) while kept chunks were read past
        while (last == movie_ok) {
            // All records of the last chunk have to be in before the next one opens, since there
            // is only one writer; appending the last of them commits that chunk.
            if (read % cache_chunk_frames == 0) {
                while (done < read) {
                    if (!append_oldest()) {
                        return append_failure();
                    }
                }
            }
            // Asked after the emptying above, so a chunk whose frames were all read is already in
            // place. A partly filled one is removed on this return.
            if (cancelled()) {
                return qelse_message_cancel_second;
            }
            if (read % cache_chunk_frames == 0) {
                // A chunk file is named after its first frame, which lets an earlier run's chunks
                // be recognised without opening them.
                const std::string path = folder + chunk_file_name(static_cast<int32_t>(read));
                if (!job.overwrite && ::access(path.c_str(), F_OK) == 0) {
                    // Kept: its frames are read past without compressing them.
                    for (int i = 0; i < cache_chunk_frames && last == movie_ok; ++i) {
                        last = decoder->next_frame();
                        read += last == movie_ok ? 1 : 0;
                    }
                    done = read;
                    read_past = last != movie_ok;
                    continue;
                }
                if (!chunk.open(path, chunk_header(path, width, height, timing.us_per_frame))) {
                    return qelse_message_cannot_create;
                }
            }
            // Frees the compressor that the next frame needs. With 4 compressors and frames 0 to 3
            // handed over, frame 0 is appended first, and then frame 4 goes into compressor 0.
            if (read - done >= compressor_count && !append_oldest()) {
                return append_failure();
            }
            last = decoder->next_frame();
            if (last != movie_ok) {
                break;
            }
            qelse_framecompressor& compressor = *compressors[static_cast<size_t>(read % compressor_count)];
            // Three ways to pass the picture, tried in this order; each needs its own loading call
            // before start. If none works, the loop ends with an error that is reported below.
            if (decoder->hand_picture(compressor.picture())) {
                compressor.loaded_picture();
            } else if (decoder->rgba(compressor.rgba_rows())) {
                compressor.loaded_rgba();
            } else if (const uint8_t* pixels = decoder->bgra()) {
                compressor.load(pixels);
            } else {
                last = movie_frame_buffer_empty;
                break;
            }
            compressor.start();
            // Counted only once the compressor has started, so read never includes a frame that
            // append_oldest could not wait for.
            ++read;
        }
        if (!read_past) {
            // Any other code is a failure: frames still in the compressors are dropped and the
            // unfinished chunk is removed, while chunks committed before stay.
            if (last != movie_end) {
                return decode_error_prefix + qelse_decoder_text(last);
            }
            if (read == 0) {
                return decode_error_prefix + qelse_decoder_text(movie_no_frame);
            }
            // The movie has ended with up to compressor_count frames still in the ring.
            while (done < read) {
                if (!append_oldest()) {
                    return append_failure();
                }
            }
            // Written after the last record was appended, because only now is the number of frames
            // certain.
            if (!write_video_info(folder, width, height, read, timing.ms_per_frame)) {
                return qelse_message_cannot_create;
            }
        }
        if (chunk.is_open()) {
            // A movie whose length is an exact multiple of cache_chunk_frames opens one more chunk
            // before the decoder reports the end; that empty one is dropped. A last chunk with
            // fewer frames gets its real count and is committed.
            if (chunk.records_written() == 0) {
                chunk.abandon();
            } else if (!(chunk.patch_frame_count() && chunk.commit())) {
                return qelse_message_cannot_create;
            }
        }
        job.state = qelse_state_ready;
    } catch (const std::exception& failure) {
        // The job ends in Error; the destructors join the compressors and remove the chunk being
        // filled.
        message = std::string("Unexpected error: ") + failure.what();
    } catch (...) {
        // Catches what does not derive from std::exception; an exception that left the thread's
        // function would end the whole program.
        message = "Unexpected error";
    }
    return message;
}
