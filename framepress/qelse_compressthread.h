#pragma once
// The encoder's worker: watches the job list, takes the first waiting job and encodes it. A job
// decodes its movie once, compressing the frames into frame-cache chunk files of 50 frames with
// one frame compressor per processor working side by side while the next frames decode (a movie
// that claims more than 100 frames a second is timed by its length, and its frames are counted in
// a first pass).
//
// The worker never touches the window: it reports through qelse_events, which the window turns
// into posted events. It reads the configuration file only (the cache settings); it never writes it.
//
// Output of a job, in the movie's cache folder: "__0.qlc", "__50.qlc", ... and
// "qelvideoinfo.qelvideoinfo". A chunk is written under a temporary name and renamed into place
// once all its records are written and its header's frame count is patched to match them; a job
// that is paused, cancelled or fails removes the chunk it was filling. Complete chunks written
// before stay.

#include "framepress/qelse_decoder.h"
#include "framepress/qelse_job.h"
#include "media/qel_cache_chunk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// What the worker tells the window, on the worker thread. The base tells no one.
// Where orvella's config.xml keeps the cache settings that framepress reads.
inline constexpr char cache_settings_path[] = "/filecache/";

class qelse_events {
public:
    virtual ~qelse_events() = default;
    virtual void jobs_changed() {}
    virtual void job_error() {}
    virtual void all_done() {}
    // "Prerun, Frame n" and "Compress, Frame n".
    virtual void progress_text(const std::string& text) {}
    // The remaining time of the running job, formatted by qelse_format_time_span.
    virtual void remaining_time(const std::string& text) {}
};

struct qelse_compress_settings {
    // orvella's configuration file, read for the cache folders.
    std::string config_file = "./config/config.xml";
    // Frame compressors working at once; 0: one per processor.
    int processors = 0;
    // How the jobs read their movies.
    qelse_decoder_factory decoders = make_movie_decoder;
    // The worker's pause between looks at the job list.
    std::chrono::milliseconds idle{200};
};

// Messages of a job.
extern const char* const qelse_message_no_error;             // "No error"
extern const char* const qelse_message_no_cache_path;        // "Cannot get cachpath.\n..."
extern const char* const qelse_message_cancel_first;         // "User canceled first decoding loop"
extern const char* const qelse_message_cancel_second;        // "User canceled second encoding loop"
extern const char* const qelse_message_fast_video;           // "Detected video framerate above 100 FPS ..."
extern const char* const qelse_message_no_frame_rate;        // the movie reports no frame rate
extern const char* const qelse_message_cannot_create;        // "Cannot create cache files"

class qelse_compressthread {
public:
    qelse_compressthread(qelse_joblist& jobs, qelse_events& events, qelse_compress_settings settings = {});
    // Stops the worker and waits for it.
    ~qelse_compressthread();
    qelse_compressthread(const qelse_compressthread&) = delete;
    qelse_compressthread& operator=(const qelse_compressthread&) = delete;

    // Starts the worker loop. It keeps the normal priority: threads it starts inherit a lowered
    // one, and on Linux an unprivileged thread cannot raise its compressors back to normal.
    void start();
    // Asks the worker to stop (a running job ends through its cancel checks) and joins it.
    void stop();

    // Encodes one job; its state is Ready or Error afterwards. Returns qelse_message_no_error or
    // the reason the job failed.
    std::string encode_job(qelse_job& job);

    int processors() const { return processor_count; }

    // Sets the C library's allocator up for jobs; call before any thread starts (the program's
    // entry does). Each job opens a decoder only after the file's probe opened and freed one
    // of its own, and then allocates the same tables and pictures again, from its frame threads as
    // well: with one arena for all threads, blocks up to 32 MiB taken from the heap and up to
    // 256 MiB kept at its top, those come from memory already faulted in instead of fresh
    // mappings.
    static void prepare_process_memory();
    // Whether stop was asked (the running job ends at its next cancel check).
    bool stop_asked() const { return stop_requested; }

    // --- Output files ----------------------------------------------------------------------------

    // The movie's cache folder from the "/filecache/" settings of the configuration file, with a
    // trailing separator, created when missing; empty when no folder can be given. Missing
    // settings count as their defaults ("usecache" 2, "abspath" empty, "relpath" "cache") and
    // are not written.
    static std::string cache_folder(const std::string& movie_path, const std::string& config_file);
    // "__" + the frame rounded down to a multiple of 50 + ".qlc".
    static std::string chunk_file_name(int32_t frame);
    // The header of a chunk as the encoder opens it: frame count 0 until the records are written,
    // "qel2", the chunk's full path cut to at most 255 bytes at a UTF-8 character boundary.
    static qel_cache_chunk_header chunk_header(const std::string& chunk_path, int width, int height,
                                               int32_t us_per_frame);
    // Creates or replaces "qelvideoinfo.qelvideoinfo" in the folder; false when it cannot be written.
    static bool write_video_info(const std::string& folder, int width, int height, int64_t frames,
                                 int64_t ms_per_frame);

private:
    void run();
    bool cancelled() const;
    // Sleeps the idle interval or until stop is asked; false when it is.
    bool idle();

    qelse_joblist& list;
    qelse_events& sink;
    qelse_compress_settings config;
    int processor_count;
    std::atomic<bool> stop_requested{false};
    std::mutex wake_lock;
    std::condition_variable wake;
    std::thread worker;
};

// Name of the video information file in a movie's cache folder.
constexpr const char* qelse_video_info_name = "qelvideoinfo.qelvideoinfo";
