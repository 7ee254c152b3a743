/*
 * Reads a chunk file whole into one heap block, points a media's frame slots into that block, and
 * keeps it in a process-wide registry until it is replaced or deleted. load_chunk checks the file
 * in stages and changes the media only after the header and the record walk have passed;
 * distribute then attaches the frames and hands ownership to the registry. Removal runs the other
 * way: the chunk leaves the registry, its frames leave their slots, and then the buffer is freed.
 * One mutex covers both directions, so loading and removal cannot interleave.
 */
#include "media/qel_loadedchunk.h"

#include "shell/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

qel_loadedchunk::qel_loadedchunk(std::shared_ptr<qel_chunk_media> owner, int32_t first) :
    media(std::move(owner)), first_frame(first)
{
}

qel_loadedchunk::~qel_loadedchunk()
{
    if (buffer) {
        heap->cachefree(buffer);
    }
}

bool qel_loadedchunk::allocate(uint64_t size)
{
    // A second call is refused, so the first block is neither leaked nor swapped under slots that
    // point into it. The SIZE_MAX test matters where size_t has 32 bits, since the cast below
    // would cut a larger size.
    if (buffer || size > SIZE_MAX) {
        return false;
    }
    buffer = static_cast<uint8_t*>(heap->cachemalloc(static_cast<size_t>(size)));
    if (!buffer) {
        return false;
    }
    buffer_size = size;
    return true;
}

namespace {

struct chunk_registry {
    std::mutex lock;
    // These raw pointers own their chunks, yet destroying the map frees none of them; a chunk has
    // to leave through replacement, unloading or clear_loaded_chunks.
    std::map<const void*, std::map<int32_t, qel_loadedchunk*>> chunks;
};

chunk_registry& registry()
{
    static chunk_registry state;
    return state;
}

// Frames leave their slots, then the buffer goes (the GUI thread reads slots while it uploads).
void destroy_chunk(qel_loadedchunk* chunk)
{
    if (chunk->media) {
        const uint8_t* end = chunk->buffer + chunk->buffer_size;
        for (int32_t frame : chunk->frames) {
            chunk->media->detach_chunk_frame(frame, chunk->buffer, end);
        }
    }
    delete chunk;
}

// Registry lock held: takes the chunk out of the registry when it is the one registered.
void unregister_locked(qel_loadedchunk* chunk)
{
    if (!chunk->registered) {
        return;
    }
    chunk->registered = false;
    chunk_registry& state = registry();
    auto media_it = state.chunks.find(chunk->media ? chunk->media->media_key() : nullptr);
    if (media_it != state.chunks.end()) {
        auto it = media_it->second.find(chunk->first_frame);
        // The pointer comparison keeps a different chunk registered under the same media and first
        // frame from being erased in place of this one.
        if (it != media_it->second.end() && it->second == chunk) {
            media_it->second.erase(it);
            if (media_it->second.empty()) {
                state.chunks.erase(media_it);
            }
        }
    }
    if (chunk->media) {
        chunk->media->add_frame_memory(-static_cast<int64_t>(chunk->buffer_size));
    }
}

// Attaches every frame to its slot and registers the chunk, replacing (and deleting) a chunk the
// registry held for the same media and first frame.
void distribute(std::unique_ptr<qel_loadedchunk> chunk, uint32_t slot_format)
{
    chunk_registry& state = registry();
    // Held from the first attach to the registration, so an unload on another thread cannot run
    // between them.
    std::lock_guard<std::mutex> guard(state.lock);
    for (size_t i = 0; i < chunk->frames.size(); ++i) {
        chunk->media->attach_chunk_frame(chunk->frames[i], chunk->buffer + chunk->data_offsets[i],
                                         chunk->data_sizes[i], slot_format);
    }
    chunk->registered = true;
    chunk->media->add_frame_memory(static_cast<int64_t>(chunk->buffer_size));
    qel_loadedchunk*& entry = state.chunks[chunk->media->media_key()][chunk->first_frame];
    qel_loadedchunk* previous = entry;
    entry = chunk.release();
    if (previous) {
        // Its frames now point into the new buffer, except those the new chunk does not hold.
        previous->registered = false;
        // Both buffers count for a moment: replacing a 3 MB chunk with a 4 MB one adds 4, then
        // takes off 3, a net 1 MB. The new frames were attached first, so detaching by the old
        // buffer's address range leaves them alone.
        previous->media->add_frame_memory(-static_cast<int64_t>(previous->buffer_size));
        destroy_chunk(previous);
    }
}

const char* describe(qel_chunk_load_result result)
{
    switch (result) {
    case qel_chunk_load_result::removed_empty:
        return "empty chunk file removed";
    case qel_chunk_load_result::removed_truncated:
        return "truncated chunk file removed";
    case qel_chunk_load_result::too_large:
        return "chunk file too large, not used";
    case qel_chunk_load_result::unreadable:
        return "chunk file could not be read";
    case qel_chunk_load_result::ended_early:
        return "chunk file ends before its last frames, not used";
    case qel_chunk_load_result::corrupt:
        return "chunk file has a broken record chain, not used";
    default:
        return "chunk file not used";
    }
}

qel_chunk_load_result refuse(qel_chunk_load_result result, const std::string& path, const std::string& reason = "")
{
    if (reason.empty()) {
        log_printf("qel_cached_media::load_cache_chunk: %s: %s", describe(result), path.c_str());
    } else {
        log_printf("qel_cached_media::load_cache_chunk: %s (%s): %s", describe(result), reason.c_str(), path.c_str());
    }
    return result;
}

// Releases the read marker on every way out.
class read_mark {
public:
    explicit read_mark(const std::string& chunk_path) : path(chunk_path) {}
    ~read_mark() { release(); }
    void release()
    {
        if (held) {
            qel_chunk_markers::end_read(path);
            held = false;
        }
    }

private:
    // A reference, so the path must outlive the mark; load_chunk declares the path earlier, and
    // locals are destroyed in reverse order.
    const std::string& path;
    bool held = true;
};

bool read_all(int fd, uint8_t* buffer, uint64_t length)
{
    uint64_t done = 0;
    while (done < length) {
        // Asks for at most 1 GiB per call, so a file of 2,000,000,000 bytes takes at least two:
        // 1,073,741,824, then 926,258,176. A short read just advances done.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length - done, 1u << 30));
        const ssize_t got = ::read(fd, buffer + done, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before length bytes, for example because it shrank after its
        // size was taken; that fails like a real read error.
        if (got <= 0) {
            return false;
        }
        done += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace

qel_chunk_load_result load_chunk(const std::shared_ptr<qel_chunk_media>& media, int32_t frame)
{
    if (!media) {
        return qel_chunk_load_result::missing;
    }
    const int32_t first = chunk_first_frame(frame);
    const std::string path = media->chunk_path(first);

    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return qel_chunk_load_result::missing;
    }
    // Returns before the mark exists, so a refused read does not end another thread's marker.
    if (!qel_chunk_markers::try_begin_read(path)) {
        return qel_chunk_load_result::busy;
    }
    read_mark mark(path);

    // O_NONBLOCK keeps open from hanging if a FIFO has taken the file's place since stat; the
    // fstat below then checks the object that was really opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return qel_chunk_load_result::unreadable;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return qel_chunk_load_result::unreadable;
    }
    const uint64_t length = static_cast<uint64_t>(info.st_size);
    if (length == 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return refuse(qel_chunk_load_result::removed_empty, path);
    }
    if (length > static_cast<uint64_t>(INT32_MAX)) {
        ::close(fd);
        return refuse(qel_chunk_load_result::too_large, path);
    }

    // Until distribute takes it, the unique_ptr frees the chunk and its buffer on each early
    // return. No slot points into it yet, so nothing needs detaching.
    auto chunk = std::make_unique<qel_loadedchunk>(media, first);
    if (!chunk->allocate(length)) {
        ::close(fd);
        return qel_chunk_load_result::no_memory;
    }
    const bool complete = read_all(fd, chunk->buffer, length);
    ::close(fd);
    // The checks that follow decode the copy in memory, so the file need not stay marked while
    // they run.
    mark.release();
    if (!complete) {
        return refuse(qel_chunk_load_result::unreadable, path);
    }

    const qel_cache_chunk_header header = decode_chunk_header(chunk->buffer, length);
    const qel_chunk_media_facts facts = media->facts();
    const qel_chunk_header_check check = check_chunk_header(header, facts);
    if (check.verdict == qel_chunk_header_verdict::invalid) {
        return qel_chunk_load_result::invalid_header;
    }
    if (check.verdict == qel_chunk_header_verdict::mismatch) {
        return refuse(qel_chunk_load_result::mismatch, path, check.reason);
    }

    const qel_chunk_walk walk = walk_chunk_records(chunk->buffer, length, header, first, facts.frame_count);
    switch (walk.status) {
    case qel_chunk_walk_status::complete:
        break;
    case qel_chunk_walk_status::truncated:
        ::unlink(path.c_str());
        return refuse(qel_chunk_load_result::removed_truncated, path);
    case qel_chunk_walk_status::ended_early:
        return refuse(qel_chunk_load_result::ended_early, path);
    case qel_chunk_walk_status::corrupt:
        return refuse(qel_chunk_load_result::corrupt, path);
    }
    // Without this exit the range reported below would end at first - 1.
    if (walk.entries.empty()) {
        return qel_chunk_load_result::no_frames;
    }

    // The three lists stay parallel: index i gives one frame's offset, size and number, which
    // distribute relies on when it attaches.
    for (const qel_chunk_frame_entry& entry : walk.entries) {
        chunk->data_offsets.push_back(entry.data_offset);
        chunk->data_sizes.push_back(entry.data_size);
        chunk->frames.push_back(entry.frame);
    }
    if (check.adopt_media_values) {
        media->adopt_chunk_values(check.format4, check.ms_per_frame);
    }
    // Both ends are inclusive: first 100 with 30 entries reports 100 to 129.
    media->report_loaded_range(first, first + static_cast<int32_t>(walk.entries.size()) - 1, walk.byte_count);
    distribute(std::move(chunk), check.slot_format);
    return qel_chunk_load_result::loaded;
}

void unload_loaded_chunk(const void* media, int32_t first_frame)
{
    chunk_registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    auto media_it = state.chunks.find(media);
    if (media_it == state.chunks.end()) {
        return;
    }
    auto it = media_it->second.find(first_frame);
    if (it == media_it->second.end()) {
        return;
    }
    // Copied out first, because unregister_locked erases the map entry it comes from and may erase
    // the media's inner map too.
    qel_loadedchunk* chunk = it->second;
    unregister_locked(chunk);
    destroy_chunk(chunk);
}

void clear_loaded_chunks()
{
    chunk_registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    std::map<const void*, std::map<int32_t, qel_loadedchunk*>> all;
    // The swap empties the registry in one step and leaves the loop a private map to walk.
    // unregister_locked would look for the chunks in the emptied registry, so the flag and the
    // memory total are settled by hand here.
    all.swap(state.chunks);
    for (auto& media : all) {
        for (auto& entry : media.second) {
            qel_loadedchunk* chunk = entry.second;
            chunk->registered = false;
            chunk->media->add_frame_memory(-static_cast<int64_t>(chunk->buffer_size));
            destroy_chunk(chunk);
        }
    }
}

void delete_loaded_chunk(qel_loadedchunk* chunk)
{
    if (!chunk) {
        return;
    }
    chunk_registry& state = registry();
    // Taken even for an unregistered chunk, so its detaching cannot overlap a load that is
    // attaching frames.
    std::lock_guard<std::mutex> guard(state.lock);
    unregister_locked(chunk);
    destroy_chunk(chunk);
}

bool is_chunk_loaded(const void* media, int32_t first_frame)
{
    chunk_registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    // The media pointer serves as a key and is not dereferenced here.
    auto media_it = state.chunks.find(media);
    return media_it != state.chunks.end() && media_it->second.count(first_frame) != 0;
}

size_t loaded_chunk_count()
{
    chunk_registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    size_t count = 0;
    for (const auto& media : state.chunks) {
        count += media.second.size();
    }
    return count;
}

uint64_t loaded_chunk_bytes()
{
    chunk_registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    uint64_t bytes = 0;
    for (const auto& media : state.chunks) {
        for (const auto& chunk : media.second) {
            // Counts whole files, headers included, so the sum matches what the registered chunks
            // added to the frame-memory total, not just their LZF data.
            bytes += chunk.second->buffer_size;
        }
    }
    return bytes;
}
