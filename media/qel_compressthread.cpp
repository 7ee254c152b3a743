/*
 * Builds the cache files of movies in the background, one chunk of frames at a time. queue_chunk
 * adds a chunk to the media's job and wakes the thread; Entry takes it with take_next_job, and
 * build_chunk loads, encodes, packs and writes its frames, reporting each one. jobs_lock guards
 * the jobs, the failure records and the pair working and working_chunk, and is released before
 * listeners are called or the GUI thread is given work. A media must go through remove_media_jobs
 * before it is deleted, because the thread holds plain pointers to it.
 */
#include <GL/glew.h>

#include "media/qel_compressthread.h"

#include "media/media_seams.h"

#include "media/gui_thread_tasks.h"
#include "media/qel_cache_chunk.h"
#include "media/qel_cache_chunk_media.h"
#include "media/qel_cached_media.h"
#include "media/qel_dxtthread.h"
#include "media/qel_mediamanager.h"
#include "shell/cpu_checks.h"
#include "shell/log.h"
#include "shell/pixel_helpers.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "shell/se_translator.h"

#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Frames larger than this leave memory as soon as they are compressed.
constexpr int64_t large_frame_bytes = 2097152;
// How long the thread waits for a frame the media does not deliver.
constexpr int frame_wait_ms = 5000;
// A frame that does not arrive is looked for about 50 times before the thread gives up on it.
constexpr int frame_poll_ms = 100;
// How long the thread sleeps while no job waits (a queued job wakes it).
constexpr int idle_wait_ms = 1000;

// LZF never needs more than this for `n` bytes of input.
uint64_t lzf_worst_case(uint64_t n)
{
    // For 320 bytes this gives 320 + 10 + 16 = 346.
    return n + n / 32 + 16;
}

// The pointer is compared and never dereferenced, so it may belong to a media that has already
// been deleted. Without a manager there is no list to search, and the media counts as alive.
bool media_alive(qel_cached_media* media)
{
    qel_mediamanager* manager = qel_mediamanager::instance();
    if (!manager) {
        return true;
    }
    for (const auto& entry : manager->media_snapshot()) {
        if (entry.second == media) {
            return true;
        }
    }
    return false;
}

// A block of the heap manager, given back at the end of the scope.
class heap_block {
public:
    // When the heap manager returns null, data stays null while length still holds the size asked
    // for, so callers test data.
    explicit heap_block(size_t size) : data(static_cast<uint8_t*>(heap->cachemalloc(size))), length(size) {}
    ~heap_block()
    {
        if (data) {
            heap->cachefree(data);
        }
    }
    heap_block(const heap_block&) = delete;
    heap_block& operator=(const heap_block&) = delete;

    // Must stay declared before data: members are initialised in this order, and the allocation
    // goes through heap.
    singleton_ref<qel_heapmanager> heap;
    uint8_t* data;
    size_t length;
};

// Fills `payload` with the frame of the slot as the chunk stores it; the bytes written, 0 when
// the slot holds nothing usable.
int64_t frame_payload(qel_cached_media* media, qel_frameslot* slot, uint8_t* payload, uint8_t* pixels, bool sse2)
{
    const int32_t width = media->width;
    const int32_t height = media->height;
    const int64_t rgba_bytes = int64_t{width} * height * 4;
    {
        // Only the copy happens under the slot's lock: uploads of the frame are not held up
        // while it is encoded.
        std::lock_guard<std::recursive_mutex> guard(slot->lock);
        // These media store plain pixels, so the frame is copied as it is, without any encoding.
        if (media->is_format4()) {
            if (slot->format != GL_BGRA && slot->format != frame_format_raw_bgra) {
                return 0;
            }
            slot->copy_out(static_cast<int32_t>(rgba_bytes), payload);
            return rgba_bytes;
        }
        // A frame that the slot already holds compressed is stored unchanged, which avoids a
        // second lossy pass.
        if (slot->format == frame_format_dxt1 || slot->format == frame_format_dxt5) {
            slot->copy_out(media->dxt_size, payload);
            return media->dxt_size;
        }
        if (slot->format != GL_BGRA) {
            return 0;
        }
        slot->copy_out(static_cast<int32_t>(rgba_bytes), pixels);
    }
    // The slot delivers BGRA, while squish expects red first.
    swap_red_blue_rgba(pixels, static_cast<size_t>(rgba_bytes));
    int quality = 0;
    {
        singleton_ref<qel_config> config;
        quality = config->get_int("/compression/", "quality", 0);
    }
    const bool alpha = media->has_alpha();
    // Level 0 is the threaded encoder, used for frames without alpha on a processor with SSE2.
    // Otherwise the level becomes 1, squish's range fit; level 2 selects the slower cluster fit.
    if (quality == 0 && (alpha || !sse2)) {
        quality = 1;
    }
    if (quality == 0) {
        compress_dxt_threaded(width, height, pixels, payload, alpha ? 2 : 1, 1);
    } else {
        if (!alpha) {
            // In DXT1 mode squish makes pixels of low alpha transparent, so a frame without alpha
            // must be fully opaque before it is encoded.
            for (int64_t i = 3; i < rgba_bytes; i += 4) {
                pixels[i] = 255;
            }
        }
        const int fit = quality == 2 ? squish::kColourClusterFit : squish::kColourRangeFit;
        squish::CompressImage(pixels, width, height, payload, fit | (alpha ? squish::kDxt5 : squish::kDxt1));
    }
    return media->dxt_size;
}

}  // namespace

void qel_compressthread::queue_chunk(qel_cached_media* media, int frame)
{
    if (!media || media->get_type_id() > 3 || media->get_frame_count() == 0) {
        return;
    }
    // Any frame of a chunk stands for the whole chunk, and a negative frame counts as 0. Jobs are
    // keyed by the chunk's first frame, which lets the set below recognise duplicates.
    const int32_t chunk = chunk_first_frame(std::max(frame, 0));
    if (static_cast<uint32_t>(chunk) >= media->get_frame_count()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(jobs_lock);
        // A chunk that failed once is not tried again until remove_media_jobs clears the record;
        // otherwise each new request would repeat the failure.
        auto failed = failed_chunks.find(media);
        if (failed != failed_chunks.end() && failed->second.count(chunk)) {
            return;
        }
        // The chunk being built has already left pending, so the set alone would not recognise it
        // as a duplicate.
        if (working == media && working_chunk == chunk) {
            return;
        }
        qel_compression_job& job = jobs[media];
        if (!job.pending.insert(chunk).second) {
            return;
        }
        // The total counts frames, not chunks, and grows with each chunk queued while the job
        // exists, so the reported fraction can drop.
        job.total += chunk_frame_count(media->get_frame_count(), chunk);
    }
    // Both calls come after the lock is released; the second copies the jobs and takes jobs_lock
    // again.
    wake();
    show_jobs_on_gui_thread();
}

void qel_compressthread::remove_media_jobs(qel_cached_media* media)
{
    {
        std::unique_lock<std::mutex> guard(jobs_lock);
        // The job goes first, so the thread cannot take another of its chunks during the wait. The
        // wait then lasts until the chunk in progress ends, after which the thread no longer uses
        // the media. Calling this on the compress thread while it builds for that media would wait
        // forever.
        jobs.erase(media);
        failed_chunks.erase(media);
        reported_media.erase(media);
        work_changed.wait(guard, [&] { return working != media; });
    }
    show_jobs_on_gui_thread();
}

void qel_compressthread::toggle_suspend(qel_cached_media* media)
{
    {
        std::lock_guard<std::mutex> guard(jobs_lock);
        // A media without a job gets an empty one here. Suspending does not interrupt a chunk
        // being built; it keeps take_next_job from handing out the next one.
        qel_compression_job& job = jobs[media];
        job.suspended = !job.suspended;
    }
    wake();
}

int qel_compressthread::count_pending_jobs()
{
    std::lock_guard<std::mutex> guard(jobs_lock);
    // Jobs with nothing pending and media still being opened count too, so a result above 0 does
    // not promise that take_next_job finds work.
    return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), [](const auto& entry) { return !entry.second.suspended; }));
}

bool qel_compressthread::has_pending_jobs()
{
    return count_pending_jobs() > 0;
}

bool qel_compressthread::take_next_job(qel_cached_media*& media, int& frame)
{
    std::lock_guard<std::mutex> guard(jobs_lock);
    for (auto it = jobs.begin(); it != jobs.end();) {
        qel_compression_job& job = it->second;
        // A media still being opened is left alone: its open may yet fail and delete it.
        if (job.suspended || it->first->opening) {
            ++it;
            continue;
        }
        if (job.pending.empty()) {
            // A job whose last chunk was taken stays in the map until a later call, because
            // report_frame_done still needs its counters while that chunk is built.
            it = jobs.erase(it);
            continue;
        }
        media = it->first;
        frame = *job.pending.begin();
        job.pending.erase(job.pending.begin());
        // Set under the same lock that removes the chunk from pending, so remove_media_jobs sees
        // the media either queued or being worked on, never in between.
        working = media;
        working_chunk = frame;
        return true;
    }
    return false;
}

void qel_compressthread::report_frame_done(qel_cached_media* media)
{
    int32_t total = 0;
    int32_t done = 0;
    {
        std::lock_guard<std::mutex> guard(jobs_lock);
        auto it = jobs.find(media);
        // The job may have been removed while its chunk is still being built; the remaining frames
        // then go unreported.
        if (it == jobs.end()) {
            return;
        }
        done = ++it->second.done;
        total = it->second.total;
    }
    qel_compression_listener* listener = compression_listener_seam.get();
    if (listener) {
        listener->update_job(media, total, done);
    }
    if (done == total) {
        // What clips show changes only on the GUI thread.
        post_to_gui_thread([media] {
            // The task runs later, and the media may have been deleted by then.
            if (media_alive(media)) {
                media->set_cached(true);
            }
        });
    }
    if (listener && total > 0) {
        // The status is a fraction of the frames: 5 of 20 gives 0.25.
        listener->send_status(std::string(media->get_filename().GetFullPath().utf8_str()),
                               static_cast<float>(done) / static_cast<float>(total));
    }
}

void qel_compressthread::mark_chunk_slots(bool in_use, qel_cached_media* media, int frame)
{
    const int32_t first = chunk_first_frame(std::max(frame, 0));
    const int32_t count = chunk_frame_count(media->get_frame_count(), first);
    for (int32_t f = first; f < first + count; ++f) {
        // build_chunk sets the mark before it loads the first frame and clears it on each return
        // after that.
        media->get_frame_slot(static_cast<uint32_t>(f))->in_use = in_use;
    }
}

qel_compression_jobs qel_compressthread::jobs_copy()
{
    std::lock_guard<std::mutex> guard(jobs_lock);
    return jobs;
}

bool qel_compressthread::is_idle()
{
    std::lock_guard<std::mutex> guard(jobs_lock);
    // The chunk being built is no longer in pending, so it has to be checked separately. Suspended
    // jobs do not keep the thread from counting as idle, even with chunks waiting.
    if (working) {
        return false;
    }
    return std::none_of(jobs.begin(), jobs.end(),
                        [](const auto& entry) { return !entry.second.suspended && !entry.second.pending.empty(); });
}

void qel_compressthread::show_jobs_on_gui_thread()
{
    if (!compression_listener_seam.get()) {
        return;
    }
    qel_compression_jobs copy = jobs_copy();
    // The task owns its copy of the jobs, so it needs no lock when it runs, and it fetches the
    // listener again because that may have changed in the meantime.
    post_to_gui_thread([copy] {
        if (qel_compression_listener* listener = compression_listener_seam.get()) {
            listener->show_jobs(copy);
        }
    });
}

void qel_compressthread::report_failure(qel_cached_media* media, int first_frame, const std::string& reason)
{
    bool first_report = false;
    {
        std::lock_guard<std::mutex> guard(jobs_lock);
        // The log gets a line for each failed chunk, but the user sees a message just once per
        // media, so a movie with many bad chunks does not produce a series of them.
        failed_chunks[media].insert(first_frame);
        first_report = reported_media.insert(media).second;
    }
    log_printf("compressor: chunk %i of %s not built: %s", first_frame,
               static_cast<const char*>(media->get_filename().GetFullPath().utf8_str()), reason.c_str());
    if (first_report) {
        report_error(wxString::Format("Compression of %s frames %i-%i failed.\nBuilt in encoder failed. Please use "
                                      "the standalone encoder.",
                                      media->get_filename().GetName(), first_frame,
                                      first_frame + cache_chunk_frames - 1));
    }
}

bool qel_compressthread::build_chunk(qel_cached_media* media, int first_frame)
{
    // However the chunk ends, the media is no longer being worked on.
    struct work_end {
        // The destructor runs after the function's last use of the media, so a waiting
        // remove_media_jobs is released no sooner than that.
        qel_compressthread* thread;
        ~work_end()
        {
            {
                std::lock_guard<std::mutex> guard(thread->jobs_lock);
                thread->working = nullptr;
                thread->working_chunk = -1;
            }
            thread->work_changed.notify_all();
        }
    } end{this};
    // A chunk that can be loaded from its file needs no rebuilding.
    if (qel_cached_media::load_cache_chunk(media, first_frame)) {
        return true;
    }
    log_printf("corrupt or missing cache, re-build");
    wxFileName name = media->get_cache_base();
    media->chunk_file_name(first_frame, name);
    const std::string path(name.GetFullPath().utf8_str());

    const int64_t rgba_bytes = int64_t{media->width} * media->height * 4;
    const int64_t payload_bytes = media->is_format4() ? rgba_bytes : media->dxt_size;
    heap_block payload(static_cast<size_t>(std::max(rgba_bytes, payload_bytes)));
    // This buffer serves twice per frame: first for the decoded pixels, then for the packed
    // record. It therefore has the larger of the two sizes; a payload of 1000000 bytes, for
    // instance, may need 1031266 packed.
    heap_block pixels(static_cast<size_t>(std::max<uint64_t>(rgba_bytes, lzf_worst_case(payload_bytes))));
    if (!payload.data || !pixels.data) {
        report_failure(media, first_frame, "compressor: no memory allocable");
        return false;
    }

    qel_cache_chunk_writer writer;
    if (!writer.open(path, chunk_header_for_media(media, first_frame))) {
        report_failure(media, first_frame, writer.error());
        return false;
    }

    const bool sse2 = has_sse2();
    std::string failure;
    mark_chunk_slots(true, media, first_frame);
    const int32_t count = chunk_frame_count(media->get_frame_count(), first_frame);
    for (int32_t f = first_frame; f < first_frame + count && failure.empty(); ++f) {
        // should_end does not wait for a pause, so a pause asked for now takes effect after the
        // chunk, when Entry calls keep_running.
        if (should_end()) {
            writer.abandon();
            mark_chunk_slots(false, media, first_frame);
            return false;
        }
        try {
            media->load_frame(f, 4);
        } catch (...) {
            failure = "compressor: _crm->loadFrame crashed, restart recommended";
            break;
        }
        qel_frameslot* slot = media->get_frame_slot(static_cast<uint32_t>(f));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(frame_wait_ms);
        for (;;) {
            {
                // Locked just for the look at the format, so that whoever fills the slot can get
                // at it between two looks.
                std::lock_guard<std::recursive_mutex> guard(slot->lock);
                if (slot->format != frame_format_empty) {
                    break;
                }
            }
            if (should_end()) {
                writer.abandon();
                mark_chunk_slots(false, media, first_frame);
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                log_printf("no frame data during compression of frame %i file %s", f, path.c_str());
                failure = "no frame data";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(frame_poll_ms));
        }
        if (!failure.empty()) {
            break;
        }
        const int64_t bytes = frame_payload(media, slot, payload.data, pixels.data, sse2);
        if (bytes <= 0) {
            failure = "frame " + std::to_string(f) + " holds no picture";
            break;
        }
        // The encoder has finished with pixels by now, so the packed bytes may overwrite it. A
        // result of 0 means the packing failed.
        const uint64_t packed = lzf_pack(payload.data, static_cast<uint64_t>(bytes), pixels.data, pixels.length);
        if (packed == 0) {
            failure = "frame " + std::to_string(f) + " could not be packed";
            break;
        }
        if (!writer.append_record(pixels.data, packed)) {
            failure = writer.error();
            break;
        }
        // A frame of 1024 x 512 has exactly 2097152 bytes and stays; anything larger is dropped.
        // The format is checked again because the lock was free since the frame was copied.
        if (rgba_bytes > large_frame_bytes) {
            std::lock_guard<std::recursive_mutex> guard(slot->lock);
            if (qel_frameslot::is_decoded_format(slot->format)) {
                slot->store_frame(0, nullptr, 0);
            }
        }
        report_frame_done(media);
    }
    // The file is committed after all its frames were appended. A failed commit is handled like
    // any other failure, with the file abandoned and the chunk recorded.
    if (failure.empty() && !writer.commit()) {
        failure = writer.error();
    }
    mark_chunk_slots(false, media, first_frame);
    if (!failure.empty()) {
        writer.abandon();
        report_failure(media, first_frame, failure);
        return false;
    }
    return true;
}

wxThread::ExitCode qel_compressthread::Entry()
{
    install_se_translator();
    singleton_ref<qel_config> config;
    singleton_ref<qel_heapmanager> heap;
    while (keep_running()) {
        // Queuing or resuming a job wakes the thread; while there is none it only looks again now
        // and then.
        if (!has_pending_jobs()) {
            idle_for(idle_wait_ms);
            continue;
        }
        qel_compression_listener* listener = compression_listener_seam.get();
        if (listener && !listener->ready()) {
            idle_for(10);
            continue;
        }
        qel_cached_media* media = nullptr;
        int frame = 0;
        if (!take_next_job(media, frame)) {
            idle_for(10);
            continue;
        }
        // The result is not needed here: failures were recorded by report_failure, and a request
        // to end is noticed by keep_running.
        build_chunk(media, frame);
    }
    remove_se_translator();
    return 0;
}
