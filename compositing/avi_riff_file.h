#pragma once
// An AVI file of one video stream, written frame by frame while it is recorded. The file is the
// classic RIFF "AVI " form with the OpenDML extensions: once a segment nears its limit (1 GiB) the
// recording goes on in a further "AVIX" segment. Every segment ends its "movi" list with a standard
// index ("ix00") of its frames, which the stream's super index ("indx") in the header lists; the
// first segment also carries the classic "idx1" index for readers that know nothing else. The
// header's counts and sizes are filled in by finish, so a file is only valid once finished; a
// recording whose disk ran full is finished with the frames that reached it (keep_written).
//
// All sizes and offsets are 64-bit; the file's own fields are little-endian of the widths the
// format fixes. One object writes one file from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Frames of width x height pixels as a stream of frame_rate frames per second. bitmap_format is the
// stream format: a BITMAPINFOHEADER with any codec data after it. Uncompressed frames are written
// as "00db" chunks, compressed ones as "00dc".
struct avi_stream_format {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frame_rate = 25;
    uint32_t handler = 0;  // the codec's four-character code; 0 for uncompressed frames
    bool compressed = false;
    std::vector<uint8_t> bitmap_format;
};

// A four-character code as the file stores it: the first character in the lowest byte.
constexpr uint32_t avi_fourcc(const char (&code)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

class avi_riff_file {
public:
    static constexpr uint64_t default_segment_limit = uint64_t(1) << 30;
    // Number of segments the header's super index has room for.
    static constexpr uint32_t max_segments = 1024;

    // segment_limit: the most bytes one RIFF segment takes, indexes included (smaller values
    // only serve tests).
    explicit avi_riff_file(uint64_t segment_limit = default_segment_limit);
    // Finishes a file that is still open, keeping what was recorded.
    ~avi_riff_file();
    avi_riff_file(const avi_riff_file&) = delete;
    avi_riff_file& operator=(const avi_riff_file&) = delete;

    // Creates (or truncates) the file and writes its header. False with error() when the file
    // cannot be written or the format is unusable; nothing is left behind then.
    bool create(const std::string& path, const avi_stream_format& format);
    // Appends one frame. False with error() when it cannot be written; the caller then keeps what
    // was written (keep_written) or abandons the file.
    bool write_frame(const uint8_t* data, size_t size, bool keyframe);
    // Writes the last segment's indexes, fills in the header and closes the file. False with
    // error() when that fails (a full disk, say); the file then holds the frames there was room
    // to index, as keep_written leaves it.
    bool finish();
    // After a failed write: the frames that reached the file whole stay. The file is cut after the
    // last of them and finished with its indexes; while the indexes find no room, frames are
    // dropped from the end. True when a readable file of at least one frame remains
    // (frame_count() says how many); otherwise the file is removed.
    bool keep_written();
    // Closes the file and removes it, unless it was finished.
    void abandon();

    // Takes effect with the next create.
    void set_segment_limit(uint64_t limit) { segment_limit = limit; }

    bool is_open() const { return descriptor >= 0; }
    const std::string& error() const { return error_text; }
    const std::string& path() const { return file_path; }
    uint64_t frame_count() const { return total_frames; }
    uint32_t segment_count() const { return static_cast<uint32_t>(super_index.size()) + (is_open() ? 1 : 0); }

private:
    struct frame_entry {
        uint32_t offset;  // of the chunk, from the segment's "movi" code
        uint32_t size;    // of the data, without header and padding
        bool keyframe;
    };
    struct segment_entry {
        uint64_t index_offset;  // of the segment's "ix00" chunk
        uint32_t index_size;    // of that chunk with its header
        uint32_t frames;
    };

    bool fail(const std::string& what, int error_number);
    bool put(const void* data, size_t size);
    bool put_u8(uint8_t value);
    bool put_u16(uint16_t value);
    bool put_u32(uint32_t value);
    bool put_u64(uint64_t value);
    bool flush();
    bool patch_u32(uint64_t offset, uint32_t value);
    bool patch(uint64_t offset, const void* data, size_t size);
    bool begin_segment();
    bool end_segment();
    // Fills in the header and the super index and closes the file; false (file open) when a write
    // fails.
    bool complete();
    // Ends the open segment (when asked) and completes the file; on failure the open segment's
    // frames are as they were, not yet indexed.
    bool end_and_complete(bool end_open_segment);
    // Bytes the open segment would hold with one more frame of `chunk` bytes and its indexes.
    uint64_t segment_size_with(uint64_t chunk) const;
    void close_descriptor();

    uint64_t segment_limit;
    int descriptor = -1;
    std::string file_path;
    std::string error_text;
    bool unfinished = false;  // created and not finished: abandon removes it
    avi_stream_format stream;
    uint32_t chunk_id = 0;

    std::vector<uint8_t> buffer;
    uint64_t position = 0;       // logical end of the file, buffer included
    uint64_t flushed = 0;        // bytes already handed to the system

    // Header fields filled in by finish.
    uint64_t avih_offset = 0;
    uint64_t strh_offset = 0;
    uint64_t indx_offset = 0;
    uint64_t dmlh_offset = 0;

    // The open segment.
    uint64_t riff_offset = 0;    // of its "RIFF" code
    uint64_t movi_offset = 0;    // of its "movi" code (its list's size field is 4 bytes before)
    std::vector<frame_entry> frames;

    std::vector<segment_entry> super_index;
    uint64_t total_frames = 0;
    uint64_t first_segment_frames = 0;
    uint32_t largest_chunk = 0;
    bool first_segment = true;
};
