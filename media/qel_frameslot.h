#pragma once
// One frame of a media as it waits for upload, and the process-wide bookkeeping of frame memory.
//
// A slot is empty (format 0), holds a decoded frame (a heap-manager block the slot owns, listed in
// the decoded-frame registry and counted in the frame-memory total) or holds chunk data (a pointer
// into a loaded frame-cache chunk, LZF-compressed, owned and counted by the chunk).
//
// Locks: each slot has its own (recursive) lock around data, size and format. The decoded-frame
// registry has one process-wide lock, taken inside slot locks, never the reverse.

#include <atomic>
#include <cstdint>
#include <mutex>

class qel_cached_media;

// Slot formats besides the GL enumerants of decoded frames (GL_BGR, GL_BGRA, GL_RGB, GL_RGBA).
constexpr uint32_t frame_format_empty = 0;
constexpr uint32_t frame_format_dxt1 = 0x83F0;      // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
constexpr uint32_t frame_format_dxt5 = 0x83F3;      // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
constexpr uint32_t frame_format_raw_bgra = 0xFFFF;  // lossless chunk frames: 32-bit BGRA

// Bytes of decoded frames owned by slots plus the buffers of loaded chunks. Changed with atomic
// additions from any thread; readers take the value without a lock.
extern std::atomic<int64_t> frame_memory_total;

class qel_frameslot {
public:
    // Stores the owner and the frame number; the slot starts empty.
    qel_frameslot(qel_cached_media* media, int32_t frame);
    // Clears the slot (giving a decoded frame back to the heap manager).
    ~qel_frameslot();
    qel_frameslot(const qel_frameslot&) = delete;
    qel_frameslot& operator=(const qel_frameslot&) = delete;

    // True for the formats of decoded frames that the slot owns: GL_BGR, GL_BGRA, GL_RGB, GL_RGBA.
    static bool is_decoded_format(uint32_t format);

    // Empties the slot: a decoded frame goes back to the heap manager and leaves the decoded-frame
    // registry; format, data, size and in_use become 0. The frame-memory total is not changed.
    void clear();

    // clear, and when the slot held a decoded frame its size leaves the frame-memory total. The
    // usual way to drop a frame from outside (cache switch-over, chunk unloading, the budget).
    void release_frame();

    // Copies a decoded frame of `size` bytes into the slot's own block (reused when the size is
    // unchanged) and counts the size difference in the frame-memory total. Size 0 drops the frame.
    // Without memory for the block the slot becomes empty and the frame is not available.
    void store_frame(int32_t size, const void* data, uint32_t format);

    // Points the slot at LZF-compressed frame data inside a loaded chunk, without copying. A
    // decoded frame held before is dropped and its size leaves the frame-memory total.
    void attach_chunk_data(const uint8_t* chunk_data, int32_t chunk_size, uint32_t format);

    // GL_BGR, GL_BGRA: copies `length` bytes; DXT1, DXT5, raw BGRA: LZF-decompresses the chunk
    // data into `length` bytes. Other formats or a null destination: nothing.
    void copy_out(int32_t length, void* destination);

    // Set while the compress thread encodes this slot's chunk; the budget never frees such a slot.
    std::atomic<bool> in_use{false};
    qel_cached_media* const media;
    const int32_t frame;

    // Guards data, size and format. Recursive: callers that hold it may call the operations above.
    std::recursive_mutex lock;
    uint8_t* data = nullptr;
    int32_t size = 0;
    uint32_t format = frame_format_empty;
};

// Frees decoded frames, first in the registry's order, while the frame-memory total is at least
// `budget` bytes. Slots in use by the compress thread and frames of live capture are kept.
void free_decoded_frames_over_budget(int64_t budget);

// Number of slots that currently own a decoded frame.
size_t decoded_frame_count();
