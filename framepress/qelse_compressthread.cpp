#include "framepress/qelse_compressthread.h"

#include "framepress/qelse_framecompressor.h"
#include "media/movie_reader.h"

#include <unistd.h>

#include <cmath>
#include <memory>
#include <vector>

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

// The frame timing of a movie whose first pass counted `frames` frames.
struct frame_timing {
    int64_t ms_per_frame = 0;  // whole milliseconds, for the video information file and the check
    int32_t us_per_frame = 0;  // for the chunk headers
};

// Movies that claim more than 100 frames a second are timed by their duration instead.
const char* time_frames(double rate, int64_t duration_ms, int64_t frames, frame_timing* timing)
{
    if (!std::isfinite(rate) || rate <= 0.0) {
        return qelse_message_no_frame_rate;
    }
    double us = 0.0;
    if (rate > 100.0) {
        timing->ms_per_frame = duration_ms / frames;
        us = 1000.0 * static_cast<double>(duration_ms) / static_cast<double>(frames);
    } else {
        timing->ms_per_frame = static_cast<int64_t>(1000.0 / rate);
        us = 1e6 / rate;
    }
    if (timing->ms_per_frame < 10) {
        return qelse_message_fast_video;
    }
    const double rounded = std::round(us);
    timing->us_per_frame = rounded >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(rounded);
    return nullptr;
}

}  // namespace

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

qelse_compressthread::~qelse_compressthread()
{
    stop();
}

void qelse_compressthread::start()
{
    if (worker.joinable()) {
        return;
    }
    stop_requested = false;
    worker = std::thread([this] { run(); });
}

void qelse_compressthread::stop()
{
    {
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
        const std::vector<qelse_job> jobs = list.copy();
        size_t row = 0;
        while (row < jobs.size() && jobs[row].state != qelse_state_waiting) {
            ++row;
        }
        if (row == jobs.size()) {
            sink.all_done();
            continue;
        }
        {
            std::lock_guard<std::recursive_mutex> guard(list.lock);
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

std::string qelse_compressthread::encode_job(qelse_job& job)
{
    std::string message = qelse_message_no_error;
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

        // First pass: count the frames that decode.
        int64_t counted = 0;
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
        frame_timing timing;
        if (const char* failure = time_frames(decoder->frame_rate(), decoder->duration_ms(), counted, &timing)) {
            return failure;
        }
        const int width = decoder->width();
        const int height = decoder->height();

        result = decoder->rewind();
        if (result != movie_ok) {
            return decode_error_prefix + qelse_decoder_text(result);
        }
        for (int i = 0; i < processor_count; ++i) {
            compressors.push_back(std::make_unique<qelse_framecompressor>(width, height, job.quality));
        }
        const int progress_step = job.quality == qelse_quality_fast ? 10 : 2;
        const auto start = std::chrono::steady_clock::now();
        int64_t done = 0;
        int last = movie_ok;

        // Second pass: chunks of 50 frames, each filled in batches of one frame per compressor.
        for (;;) {
            if (last != movie_ok) {
                break;
            }
            if (cancelled()) {
                return qelse_message_cancel_second;
            }
            if (done % cache_chunk_frames == 0) {
                const std::string path = folder + chunk_file_name(static_cast<int32_t>(done));
                if (!job.overwrite && ::access(path.c_str(), F_OK) == 0) {
                    // Kept: its frames are read past without compressing them.
                    for (int i = 0; i < cache_chunk_frames; ++i) {
                        last = decoder->next_frame();
                        if (last != movie_ok) {
                            break;
                        }
                        ++done;
                    }
                    continue;
                }
                if (!chunk.open(path, chunk_header(path, width, height, timing.us_per_frame))) {
                    return qelse_message_cannot_create;
                }
            }

            int started = 0;
            while (started < processor_count &&
                   chunk_first_frame(static_cast<int32_t>(done + started)) == chunk_first_frame(static_cast<int32_t>(done))) {
                last = decoder->next_frame();
                if (last == movie_end) {
                    if (!write_video_info(folder, width, height, counted, timing.ms_per_frame)) {
                        return qelse_message_cannot_create;
                    }
                    break;
                }
                const uint8_t* pixels = last == movie_ok ? decoder->bgra() : nullptr;
                if (last == movie_ok && !pixels) {
                    last = movie_frame_buffer_empty;
                }
                if (last != movie_ok) {
                    return decode_error_prefix + qelse_decoder_text(last);
                }
                compressors[started]->load(pixels);
                compressors[started]->start();
                ++started;
            }

            for (int i = 0; i < started; ++i) {
                qelse_framecompressor& compressor = *compressors[i];
                compressor.wait();
                if (!chunk.append_record(compressor.lzf_data(), compressor.compressed_length())) {
                    return qelse_message_cannot_create;
                }
                ++done;
                if (done % progress_step == 0) {
                    sink.progress_text("Compress, Frame " + std::to_string(done));
                }
            }
            // A full chunk goes into place at once, so a pause from here on keeps it.
            if (started > 0 && done % cache_chunk_frames == 0 && !(chunk.patch_frame_count() && chunk.commit())) {
                return qelse_message_cannot_create;
            }

            const float elapsed = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
            const float fraction = static_cast<float>(done) / static_cast<float>(counted);
            const float remaining = fraction > 0.0f ? elapsed / fraction - elapsed : 0.0f;
            sink.remaining_time(qelse_format_time_span(static_cast<int64_t>(remaining)));
        }

        // The end of the movie (or a decode that failed while chunks were read past).
        if (chunk.is_open()) {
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
        message = "Unexpected error";
    }
    return message;
}
