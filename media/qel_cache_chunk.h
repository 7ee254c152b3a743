#pragma once
// Frame-cache chunk files: the on-disk format shared by the compress thread and the standalone
// encoder, and the checks the reader applies to it. Nothing here knows about media classes; it
// works on byte buffers and files.
//
// A chunk holds the frames k x 50 .. k x 50 + 49 of one movie and is named "__" + k x 50 + ".qlc"
// in the movie's cache folder. Layout (all integers 32-bit little-endian):
//   offset 0     qel_cache_chunk_header, 332 bytes
//   offset 332   one zero byte
//   offset 333   the first qel_cache_frame_record; each record is `next` (the file offset of the
//                following record = this offset + 4 + data length) followed by the frame's data
//                compressed with LZF: DXT1 blocks ("qel2"), DXT5 blocks ("qel3") or 32-bit BGRA
//                pixels ("qel4"). The last record's `next` is the file length.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// --- Constants of the format ---------------------------------------------------------------------

constexpr int32_t cache_chunk_frames = 50;
constexpr size_t cache_chunk_header_size = 332;
constexpr int32_t cache_chunk_first_record = 333;
constexpr int32_t cache_chunk_version = 4;
constexpr int32_t cache_chunk_build = 1918;
// Chunks from this build on carry the frame duration and the lossless tag the reader adopts.
constexpr int32_t cache_chunk_build_with_timing = 1544;
constexpr const char* cache_chunk_magic = "vantorell";
constexpr const char* cache_chunk_extension = "qlc";

// Slot formats a chunk's frames are handed out with (GL enumerants, and 0xFFFF for raw BGRA).
constexpr uint32_t cache_chunk_format_dxt1 = 0x83F0;      // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
constexpr uint32_t cache_chunk_format_dxt5 = 0x83F3;      // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
constexpr uint32_t cache_chunk_format_raw_bgra = 0xFFFF;  // lossless: 32-bit BGRA

// --- Header and record --------------------------------------------------------------------------

// The header as it lies in the file. Integers are held in host order here and converted
// explicitly by encode_chunk_header / decode_chunk_header; never write the struct as bytes.
struct qel_cache_chunk_header {
    char magic[32] = {};          // "vantorell", zero bytes after it
    int32_t version = 0;          // 4
    int32_t build = 0;            // 1918
    int32_t created = 0;          // local time of writing, seconds since 1970
    int32_t frames = 0;           // frames in this chunk, at most 50
    int32_t first_record = 0;     // 333
    char tag[4] = {};             // "qel2", "qel3" or "qel4", no terminator
    int32_t width = 0;            // frame size in pixels
    int32_t height = 0;
    int32_t us_per_frame = 0;     // microseconds per frame
    char source_name[256] = {};   // the media's name (see make_chunk_header)
    char platform[6] = {};        // "win32" and its zero
    uint8_t reserved[2] = {};
};
static_assert(sizeof(qel_cache_chunk_header) == cache_chunk_header_size, "chunk header is 332 bytes");
static_assert(offsetof(qel_cache_chunk_header, version) == 0x020, "header layout");
static_assert(offsetof(qel_cache_chunk_header, build) == 0x024, "header layout");
static_assert(offsetof(qel_cache_chunk_header, created) == 0x028, "header layout");
static_assert(offsetof(qel_cache_chunk_header, frames) == 0x02C, "header layout");
static_assert(offsetof(qel_cache_chunk_header, first_record) == 0x030, "header layout");
static_assert(offsetof(qel_cache_chunk_header, tag) == 0x034, "header layout");
static_assert(offsetof(qel_cache_chunk_header, width) == 0x038, "header layout");
static_assert(offsetof(qel_cache_chunk_header, height) == 0x03C, "header layout");
static_assert(offsetof(qel_cache_chunk_header, us_per_frame) == 0x040, "header layout");
static_assert(offsetof(qel_cache_chunk_header, source_name) == 0x044, "header layout");
static_assert(offsetof(qel_cache_chunk_header, platform) == 0x144, "header layout");
static_assert(offsetof(qel_cache_chunk_header, reserved) == 0x14A, "header layout");

// The fixed part of a frame record; its LZF data follow it in the file.
struct qel_cache_frame_record {
    int32_t next = 0;  // file offset of the following record
};
static_assert(sizeof(qel_cache_frame_record) == 4, "frame record starts with a 32-bit offset");

// The 332 bytes of a header, little-endian.
void encode_chunk_header(const qel_cache_chunk_header& header, uint8_t out[cache_chunk_header_size]);
// The header from the start of a buffer; bytes past `length` count as zero.
qel_cache_chunk_header decode_chunk_header(const uint8_t* data, uint64_t length);

// Little-endian 32-bit integers in a byte buffer.
void put_le32(uint8_t* out, uint32_t value);
uint32_t get_le32(const uint8_t* in);

// --- Names ------------------------------------------------------------------------------------

// The first frame of the chunk holding a frame: the frame rounded down to a multiple of 50.
int32_t chunk_first_frame(int32_t frame);
// Frames of a movie of `media_frames` frames in the chunk starting at `first_frame`: at most 50,
// never below 0.
int32_t chunk_frame_count(uint32_t media_frames, int32_t first_frame);
// "__" + first frame of the chunk holding the frame + ".qlc", e.g. frame 137 -> "__100.qlc".
std::string cache_chunk_file_name(int32_t frame);
// The chunk file of a frame in a cache folder (a separator is put between them when missing).
std::string cache_chunk_file_path(const std::string& folder, int32_t frame);
// The name of a movie's own cache folder below a cache root: the movie's name without extension
// followed by its extension without the dot, e.g. "/clips/show.avi" -> "showavi".
std::string cache_movie_folder_name(const std::string& movie_path);

// --- Making a header --------------------------------------------------------------------------

// "qel4" for lossless media, else "qel3" with alpha, else "qel2".
const char* chunk_tag_text(bool format4, bool alpha);

struct qel_chunk_header_values {
    int32_t width = 0;
    int32_t height = 0;
    float ms_per_frame = 0.0f;
    uint32_t media_frames = 0;     // frame count of the whole movie
    int32_t frame = 0;             // any frame of the chunk
    bool format4 = false;
    bool alpha = false;
    std::string source_name;
    // true: at most 255 bytes and a terminating zero; false: at most 256 bytes, terminated only
    // when shorter. A longer name is cut before the first UTF-8 character that does not fit whole.
    bool terminate_source_name = true;
    int32_t created = 0;           // seconds; see local_time_seconds
};

// The header of the chunk holding `values.frame`.
qel_cache_chunk_header make_chunk_header(const qel_chunk_header_values& values);

// The local wall-clock time in seconds since 1970 (the creation stamp of chunk headers).
int64_t local_time_seconds();

// --- LZF -------------------------------------------------------------------------------------

// Compresses into at most `out_capacity` bytes; the compressed length, or 0 when it did not fit.
// The data go in parts of 64 KiB; a part whose first 4 KiB do not shrink is stored as literal
// runs without searching it (what LZF would make of it anyway, at copying speed). The result is
// one LZF stream, and never longer than in_length + in_length / 32 + 16 bytes.
uint64_t lzf_pack(const void* in, uint64_t in_length, void* out, uint64_t out_capacity);
// Decompresses into at most `out_capacity` bytes; the decompressed length, or 0 when the data are
// corrupt or do not fit.
uint64_t lzf_unpack(const void* in, uint64_t in_length, void* out, uint64_t out_capacity);

// --- Reading ----------------------------------------------------------------------------------

// What the reader knows of the media it reads a chunk for.
struct qel_chunk_media_facts {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t frame_count = 0;
    bool alpha = false;
    bool format4 = false;
};

enum class qel_chunk_header_verdict {
    usable,
    invalid,   // not a chunk this program can read (magic, version): left on disk, not used
    mismatch,  // a chunk of another size or frame format than the media: left on disk, not used
};

struct qel_chunk_header_check {
    qel_chunk_header_verdict verdict = qel_chunk_header_verdict::invalid;
    // Chunks of newer builds carry the lossless flag and frame duration the media takes over.
    bool adopt_media_values = false;
    bool format4 = false;          // the media's lossless flag once the chunk is used
    float ms_per_frame = 0.0f;     // valid when adopt_media_values
    uint32_t slot_format = 0;      // the format the chunk's frames are handed out with
    std::string reason;            // why a chunk is not usable
};

qel_chunk_header_check check_chunk_header(const qel_cache_chunk_header& header, const qel_chunk_media_facts& media);

struct qel_chunk_frame_entry {
    uint64_t data_offset = 0;  // offset of the LZF data in the file
    uint64_t data_size = 0;    // LZF data length
    int32_t frame = 0;         // frame number
};

enum class qel_chunk_walk_status {
    complete,     // every record read (or the data end one frame early)
    ended_early,  // the data end more than one frame before the header's count: not used
    corrupt,      // a record points backwards: not used
    truncated,    // a record runs past the end of the file: the file is to be removed
};

struct qel_chunk_walk {
    qel_chunk_walk_status status = qel_chunk_walk_status::complete;
    std::vector<qel_chunk_frame_entry> entries;
    uint64_t byte_count = 0;   // bytes of the records read
};

// Walks the record chain of a chunk file held in `data` (`length` bytes) for the chunk starting at
// `first_frame` of a movie of `media_frames` frames. Every record taken satisfies
// offset + 4 <= next <= length.
qel_chunk_walk walk_chunk_records(const uint8_t* data, uint64_t length, const qel_cache_chunk_header& header,
                                  int32_t first_frame, uint32_t media_frames);

// --- Markers ----------------------------------------------------------------------------------

// Process-wide record of the chunk paths being written and being read, so that no thread reads a
// chunk another thread writes or reads. Each call takes the marker lock; none is held while files
// are read or written.
class qel_chunk_markers {
public:
    static void begin_write(const std::string& path);
    static void end_write(const std::string& path);
    static bool is_being_written(const std::string& path);
    // Marks the path as being read; false (nothing marked) when it is being written or read.
    static bool try_begin_read(const std::string& path);
    static void end_read(const std::string& path);
    static bool is_being_read(const std::string& path);
};

// --- Writing ----------------------------------------------------------------------------------

// Removes the temporary files that writers which died before commit left in a cache folder
// ("__<n>.qlc.<6 characters>"). A writer holds an exclusive lock on its temporary file while it
// lives, so files of writers still at work (in this process or another) are left alone. Returns
// the number of files removed.
int remove_abandoned_chunk_files(const std::string& folder);

// Writes one chunk file: the header, then the records in frame order. The bytes go to a
// temporary file beside the chunk, which commit renames into place, so a reader never finds a
// half-written chunk. The path is marked as being written from open until commit or abandon.
class qel_cache_chunk_writer {
public:
    qel_cache_chunk_writer() = default;
    // An uncommitted file is abandoned.
    ~qel_cache_chunk_writer();
    qel_cache_chunk_writer(const qel_cache_chunk_writer&) = delete;
    qel_cache_chunk_writer& operator=(const qel_cache_chunk_writer&) = delete;

    // Creates the temporary file and writes the header. False (with error()) on failure.
    bool open(const std::string& path, const qel_cache_chunk_header& header);
    // Appends one record of already LZF-compressed data (length 0 gives a 4-byte record).
    // False when the file cannot be written or would outgrow the format's 32-bit offsets.
    bool append_record(const void* lzf_data, uint64_t length);
    // Flushes the file to disk and renames it to the chunk path. False when anything failed
    // since open or when fewer records were written than the header counts (a reader would
    // take such a file for a truncated one); the temporary file is then removed and no chunk
    // file is replaced.
    bool commit();
    // Removes the temporary file; the chunk path is left as it was.
    void abandon();
    // Writes the number of records appended so far into the header's frame count, for writers
    // that open a chunk with a count of 0 and learn the real one only at the end.
    bool patch_frame_count();

    bool is_open() const { return file != nullptr; }
    // The file offset the next record goes to (333 after the header).
    int64_t record_offset() const { return next_record; }
    int32_t records_written() const { return records; }
    const std::string& error() const { return error_text; }

private:
    bool fail(const std::string& text);
    void close_and_remove();

    std::FILE* file = nullptr;
    std::string path;
    std::string temp_path;
    int64_t position = 0;
    int64_t next_record = 0;
    // Bytes before this offset are on their way to the disk (see append_record).
    int64_t sent_to_disk = 0;
    int32_t records = 0;
    int32_t expected_records = 0;
    bool failed = false;
    std::string error_text;
};
