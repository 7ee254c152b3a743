#pragma once
// Chunk files read into memory: the reader that loads one chunk file into a media's frame slots,
// the loaded chunk that holds the file's bytes while its frames are attached to slots, and the
// process-wide registry of loaded chunks by media and first frame.
//
// The reader sees a media only through qel_chunk_media, so it works for any frame owner; the media
// engine's movies reach it through qel_cached_media::load_cache_chunk.
//
// Locks: the registry lock is taken outside slot locks (attaching and detaching frames happens
// under it), never the reverse. The heap manager's lock is taken inside both.

#include "media/qel_cache_chunk.h"
#include "shell/qel_heapmanager.h"
#include "shell/singleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The media a chunk is read for, as the reader sees it.
class qel_chunk_media {
public:
    virtual ~qel_chunk_media() = default;

    // The media's identity in the registry of loaded chunks.
    virtual const void* media_key() const = 0;
    // The chunk file that holds the frames from `first_frame` on.
    virtual std::string chunk_path(int32_t first_frame) const = 0;
    virtual qel_chunk_media_facts facts() const = 0;
    // A chunk of a newer build carries the media's lossless flag and frame duration.
    virtual void adopt_chunk_values(bool format4, float ms_per_frame) = 0;
    // Points the frame's slot at LZF data inside a loaded chunk (dropping a decoded frame).
    virtual void attach_chunk_frame(int32_t frame, const uint8_t* data, uint64_t size, uint32_t format) = 0;
    // Empties the frame's slot when it still holds chunk data inside begin .. end (inclusive: the
    // empty data of a last record lie at the very end), the buffer of a chunk that goes away; a
    // slot that meanwhile holds something else is left alone.
    virtual void detach_chunk_frame(int32_t frame, const uint8_t* begin, const uint8_t* end) = 0;
    // Changes the process-wide frame-memory total.
    virtual void add_frame_memory(int64_t bytes) = 0;
    // Tells the memory budget which frames the chunk now holds and what its records take.
    virtual void report_loaded_range(int32_t first_frame, int32_t last_frame, uint64_t bytes) = 0;
};

// One chunk held in memory: the whole file in one heap-manager block, and where each frame's LZF
// data lie in it.
class qel_loadedchunk {
public:
    qel_loadedchunk(std::shared_ptr<qel_chunk_media> media, int32_t first_frame);
    // Gives the buffer back to the heap manager. Slots are not touched: see delete_loaded_chunk.
    ~qel_loadedchunk();
    qel_loadedchunk(const qel_loadedchunk&) = delete;
    qel_loadedchunk& operator=(const qel_loadedchunk&) = delete;

    // A buffer of `size` bytes from the heap manager; false without memory.
    bool allocate(uint64_t size);

    std::vector<uint64_t> data_offsets;   // offset of each frame's LZF data in buffer
    std::vector<uint64_t> data_sizes;     // LZF data length of each frame
    std::vector<int32_t> frames;          // frame number of each entry
    std::shared_ptr<qel_chunk_media> media;
    int32_t first_frame = 0;
    uint8_t* buffer = nullptr;
    uint64_t buffer_size = 0;
    // True while the registry holds this chunk (changed under the registry lock).
    bool registered = false;

private:
    // Held for the buffer's lifetime, so the block goes back to the manager it came from.
    singleton_ref<qel_heapmanager> heap;
};

enum class qel_chunk_load_result {
    loaded,
    missing,         // no such file (a folder does not count)
    busy,            // being written or read by another thread
    unreadable,      // cannot be opened or read completely
    removed_empty,   // a zero-length file, now removed
    too_large,       // larger than the format's 32-bit offsets allow
    no_memory,       // no buffer for the file; the file stays
    invalid_header,  // not a chunk this program reads (magic, version, frame count); kept
    mismatch,        // another frame size or format than the media; kept
    ended_early,     // the record data end before the header's frame count; kept
    corrupt,         // a record points backwards; kept
    removed_truncated,  // a record runs past the end of the file, now removed
    no_frames,       // a valid chunk without a single frame
};

// Reads the chunk file holding `frame` (a frame index already wrapped into the media's range)
// into the media's frame slots and registers it. Every failure leaves the media as it was.
qel_chunk_load_result load_chunk(const std::shared_ptr<qel_chunk_media>& media, int32_t frame);

// Under the registry lock: deletes the media's registered chunk starting at `first_frame`, if any.
void unload_loaded_chunk(const void* media, int32_t first_frame);
// Under the registry lock: deletes every registered chunk (media manager shutdown).
void clear_loaded_chunks();
// Deletes a chunk, registered or not: its frames leave their slots, its buffer goes back to the
// heap manager, and a registered chunk leaves the registry and the frame-memory total.
void delete_loaded_chunk(qel_loadedchunk* chunk);

// Diagnostics: whether the registry holds a chunk of the media from that first frame; how many
// chunks it holds; the bytes of their buffers.
bool is_chunk_loaded(const void* media, int32_t first_frame);
size_t loaded_chunk_count();
uint64_t loaded_chunk_bytes();
