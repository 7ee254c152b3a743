/*
 * Reads and writes chunk files, each holding a fixed-size run of a movie's frames as a header
 * followed by LZF-packed records, and packs the frame data itself. Each record starts with the
 * absolute offset of the next, so a reader walks the file as a chain and never needs an index. On
 * the reading side the header is decoded, checked against the media and then used to walk the
 * records. On the writing side a chunk grows under a temporary name and gets its real one in
 * commit, after its data are on disk. A process-wide table of paths tells readers which chunks are
 * being written.
 */
#include "media/qel_cache_chunk.h"

#include <liblzf/lzf.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

// --- Header and record --------------------------------------------------------------------------

void put_le32(uint8_t* out, uint32_t value)
{
    // The lowest byte goes first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t get_le32(const uint8_t* in)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would run into the sign bit.
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

namespace {

void put_i32(uint8_t* base, size_t offset, int32_t value)
{
    // Negative values travel as two's complement: -2 is stored as FE FF FF FF and get_i32 restores
    // it.
    put_le32(base + offset, static_cast<uint32_t>(value));
}

int32_t get_i32(const uint8_t* base, size_t offset)
{
    return static_cast<int32_t>(get_le32(base + offset));
}

}  // namespace

// The field offsets come from the struct's layout, so moving or resizing a member changes the file
// format. A new field has to be added here and in decode_chunk_header alike.
void encode_chunk_header(const qel_cache_chunk_header& header, uint8_t out[cache_chunk_header_size])
{
    // Clears the bytes that no field covers, so equal headers give equal files.
    std::memset(out, 0, cache_chunk_header_size);
    std::memcpy(out + offsetof(qel_cache_chunk_header, magic), header.magic, sizeof header.magic);
    put_i32(out, offsetof(qel_cache_chunk_header, version), header.version);
    put_i32(out, offsetof(qel_cache_chunk_header, build), header.build);
    put_i32(out, offsetof(qel_cache_chunk_header, created), header.created);
    put_i32(out, offsetof(qel_cache_chunk_header, frames), header.frames);
    put_i32(out, offsetof(qel_cache_chunk_header, first_record), header.first_record);
    std::memcpy(out + offsetof(qel_cache_chunk_header, tag), header.tag, sizeof header.tag);
    put_i32(out, offsetof(qel_cache_chunk_header, width), header.width);
    put_i32(out, offsetof(qel_cache_chunk_header, height), header.height);
    put_i32(out, offsetof(qel_cache_chunk_header, us_per_frame), header.us_per_frame);
    std::memcpy(out + offsetof(qel_cache_chunk_header, source_name), header.source_name, sizeof header.source_name);
    std::memcpy(out + offsetof(qel_cache_chunk_header, platform), header.platform, sizeof header.platform);
    std::memcpy(out + offsetof(qel_cache_chunk_header, reserved), header.reserved, sizeof header.reserved);
}

// Does not fail: missing bytes, or all of them for null data, decode as zeros, and
// check_chunk_header judges the result. The bytes go through a local buffer so that a short file
// is not read past its end.
qel_cache_chunk_header decode_chunk_header(const uint8_t* data, uint64_t length)
{
    uint8_t bytes[cache_chunk_header_size] = {};
    if (data) {
        std::memcpy(bytes, data, static_cast<size_t>(std::min<uint64_t>(length, cache_chunk_header_size)));
    }
    qel_cache_chunk_header header;
    std::memcpy(header.magic, bytes + offsetof(qel_cache_chunk_header, magic), sizeof header.magic);
    header.version = get_i32(bytes, offsetof(qel_cache_chunk_header, version));
    header.build = get_i32(bytes, offsetof(qel_cache_chunk_header, build));
    header.created = get_i32(bytes, offsetof(qel_cache_chunk_header, created));
    header.frames = get_i32(bytes, offsetof(qel_cache_chunk_header, frames));
    header.first_record = get_i32(bytes, offsetof(qel_cache_chunk_header, first_record));
    std::memcpy(header.tag, bytes + offsetof(qel_cache_chunk_header, tag), sizeof header.tag);
    header.width = get_i32(bytes, offsetof(qel_cache_chunk_header, width));
    header.height = get_i32(bytes, offsetof(qel_cache_chunk_header, height));
    header.us_per_frame = get_i32(bytes, offsetof(qel_cache_chunk_header, us_per_frame));
    std::memcpy(header.source_name, bytes + offsetof(qel_cache_chunk_header, source_name), sizeof header.source_name);
    std::memcpy(header.platform, bytes + offsetof(qel_cache_chunk_header, platform), sizeof header.platform);
    std::memcpy(header.reserved, bytes + offsetof(qel_cache_chunk_header, reserved), sizeof header.reserved);
    return header;
}

// --- Names ------------------------------------------------------------------------------------

int32_t chunk_first_frame(int32_t frame)
{
    // Rounded towards minus infinity, so the result never lies above the frame.
    int32_t quotient = frame / cache_chunk_frames;
    // With N frames per chunk, frame -1 divides to 0 with remainder -1; the quotient drops to -1
    // and the chunk starts at -N, not at 0.
    if (frame % cache_chunk_frames < 0) {
        --quotient;
    }
    return quotient * cache_chunk_frames;
}

int32_t chunk_frame_count(uint32_t media_frames, int32_t first_frame)
{
    // In 64 bits, since media_frames may exceed the signed 32-bit range. A first frame at or past
    // the end gives 0, and 10 remaining frames give 10 if a chunk holds that many.
    const int64_t left = static_cast<int64_t>(media_frames) - first_frame;
    return static_cast<int32_t>(std::clamp<int64_t>(left, 0, cache_chunk_frames));
}

std::string cache_chunk_file_name(int32_t frame)
{
    // Any frame of a chunk leads to the same name, because the number is that of the chunk's first
    // frame: frame 0 and frame 1 both give "__0.qlc".
    return "__" + std::to_string(chunk_first_frame(frame)) + "." + cache_chunk_extension;
}

std::string cache_chunk_file_path(const std::string& folder, int32_t frame)
{
    if (folder.empty() || folder.back() == '/') {
        return folder + cache_chunk_file_name(frame);
    }
    return folder + "/" + cache_chunk_file_name(frame);
}

std::string cache_movie_folder_name(const std::string& movie_path)
{
    const size_t slash = movie_path.find_last_of('/');
    const std::string base = slash == std::string::npos ? movie_path : movie_path.substr(slash + 1);
    // Only the last dot goes and the extension stays in the name: "clips/a.b.mov" becomes
    // "a.bmov". A name without a dot, or with its only dot in front such as ".hidden", stays
    // whole.
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
        return base;
    }
    return base.substr(0, dot) + base.substr(dot + 1);
}

// --- Making a header --------------------------------------------------------------------------

const char* chunk_tag_text(bool format4, bool alpha)
{
    // format4 wins over alpha, so a "qel4" tag says nothing about alpha.
    if (format4) {
        return "qel4";
    }
    return alpha ? "qel3" : "qel2";
}

qel_cache_chunk_header make_chunk_header(const qel_chunk_header_values& values)
{
    qel_cache_chunk_header header;
    std::memcpy(header.magic, cache_chunk_magic, std::strlen(cache_chunk_magic));
    header.version = cache_chunk_version;
    header.build = cache_chunk_build;
    header.created = values.created;
    const int32_t first = chunk_first_frame(values.frame);
    // The last chunk of a movie gets a smaller count, and commit later holds the writer to this
    // number.
    header.frames = chunk_frame_count(values.media_frames, first);
    header.first_record = cache_chunk_first_record;
    std::memcpy(header.tag, chunk_tag_text(values.format4, values.alpha), sizeof header.tag);
    header.width = values.width;
    header.height = values.height;
    // Rounded to the nearest microsecond; out-of-range durations are clamped rather than left undefined.
    const double us = std::round(static_cast<double>(values.ms_per_frame) * 1000.0);
    header.us_per_frame = us >= INT32_MAX ? INT32_MAX : us <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(us);
    // With terminate_source_name one byte stays free for the closing zero; without it a long name
    // may fill the field to its end, so a reader must not count on a terminator.
    const size_t room = values.terminate_source_name ? sizeof header.source_name - 1 : sizeof header.source_name;
    size_t length = std::min(values.source_name.size(), room);
    // A cut name ends before a UTF-8 character that would not fit whole.
    if (length < values.source_name.size()) {
        // The byte tested is the first one left out. If the cut falls inside C3 A9, it is A9, a
        // continuation byte, so the length steps back to C3 and the whole character is dropped.
        while (length > 0 && (static_cast<unsigned char>(values.source_name[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(header.source_name, values.source_name.data(), length);
    std::memcpy(header.platform, "win32", 5);
    return header;
}

// Seconds since the epoch shifted by the local offset: two hours east of UTC adds 7200. If the
// conversion fails, the result is plain UTC.
int64_t local_time_seconds()
{
    const time_t now = std::time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local)) {
        return static_cast<int64_t>(now);
    }
    return static_cast<int64_t>(now) + local.tm_gmtoff;
}

// --- LZF -------------------------------------------------------------------------------------

namespace {

// The input is packed in parts of 64 KiB, and the first 4 KiB of each part serve as the trial. A
// control byte below 32 announces a literal run, which limits the run to 32 bytes.
constexpr uint64_t lzf_part = 64 * 1024;
constexpr uint64_t lzf_probe = 4 * 1024;
constexpr uint64_t lzf_longest_literal = 32;

// The length of `length` bytes stored as literal runs.
uint64_t lzf_literal_length(uint64_t length)
{
    // One control byte per started run: 100 bytes need 4 runs and take 104 bytes.
    return length + (length + lzf_longest_literal - 1) / lzf_longest_literal;
}

// The bytes as literal runs (a control byte of run length - 1, then the run).
uint64_t lzf_store(const uint8_t* in, uint64_t length, uint8_t* out)
{
    // 100 bytes become runs of 32, 32, 32 and 4 with control bytes 31, 31, 31 and 3. The caller
    // must have checked the room with lzf_literal_length, as nothing here does.
    uint8_t* at = out;
    while (length > 0) {
        const uint64_t run = std::min(length, lzf_longest_literal);
        *at++ = static_cast<uint8_t>(run - 1);
        std::memcpy(at, in, run);
        at += run;
        in += run;
        length -= run;
    }
    return static_cast<uint64_t>(at - out);
}

}  // namespace

// Returns the packed length, or 0 for bad arguments or when the output does not fit; the output
// buffer may then hold part of the data.
uint64_t lzf_pack(const void* in, uint64_t in_length, void* out, uint64_t out_capacity)
{
    if (!in || !out || in_length == 0 || in_length > UINT_MAX) {
        return 0;
    }
    // Parts packed on their own make one stream: a back reference reaches only into its own part,
    // which lies before it in the unpacked data as well.
    const auto* source = static_cast<const uint8_t*>(in);
    auto* target = static_cast<uint8_t*>(out);
    uint64_t written = 0;
    // Packs or stores `length` bytes from `from`, whichever is shorter; false when neither fits.
    const auto pack_or_store = [&](uint64_t from, uint64_t length) {
        const uint64_t room = out_capacity - written;
        const uint64_t stored = lzf_literal_length(length);
        // The limit of stored - 1 makes lzf_compress return 0 unless it beats the literal form by
        // at least a byte, so the result is no longer than storing would be.
        const unsigned int packed = lzf_compress(source + from, static_cast<unsigned int>(length), target + written,
                                                 static_cast<unsigned int>(std::min(room, stored - 1)));
        if (packed != 0) {
            written += packed;
        } else if (stored <= room) {
            written += lzf_store(source + from, length, target + written);
        } else {
            return false;
        }
        return true;
    };
    // 150000 bytes are handled as parts of 65536, 65536 and 18928.
    for (uint64_t at = 0; at < in_length; at += lzf_part) {
        const uint64_t length = std::min(lzf_part, in_length - at);
        const uint64_t sample = std::min(length, lzf_probe);
        // The start of the part, packed as a piece of its own, tells whether the rest is worth
        // searching: it is when the start shrank by at least a 32nd.
        const uint64_t room = out_capacity - written;
        // For a full 4096-byte trial the limit is 3968 bytes; a result of 0 means that the trial
        // did not fit into that.
        const unsigned int start = lzf_compress(source + at, static_cast<unsigned int>(sample), target + written,
                                                static_cast<unsigned int>(std::min(room, sample - sample / 32)));
        if (start == 0) {
            if (lzf_literal_length(length) > room) {
                return 0;
            }
            // The whole part is stored, trial included, from the same position, so whatever the
            // failed attempt left there is overwritten.
            written += lzf_store(source + at, length, target + written);
            continue;
        }
        written += start;
        // A part no longer than the trial is already finished here.
        if (length > sample && !pack_or_store(at + sample, length - sample)) {
            return 0;
        }
    }
    return written;
}

// Returns the unpacked length, or 0 for bad arguments, damaged data or too little room.
uint64_t lzf_unpack(const void* in, uint64_t in_length, void* out, uint64_t out_capacity)
{
    if (!in || !out || in_length == 0 || in_length > UINT_MAX) {
        return 0;
    }
    // The library takes unsigned int lengths, so a larger capacity is cut to that range instead of
    // wrapping to a small number.
    const unsigned int capacity = static_cast<unsigned int>(std::min<uint64_t>(out_capacity, UINT_MAX));
    return lzf_decompress(in, static_cast<unsigned int>(in_length), out, capacity);
}

// --- Reading ----------------------------------------------------------------------------------

qel_chunk_header_check check_chunk_header(const qel_cache_chunk_header& header, const qel_chunk_media_facts& media)
{
    qel_chunk_header_check check;
    // The fields are fixed-size and may lack a terminator, so strnlen bounds the read; the tag is
    // treated the same way below.
    const size_t magic_length = strnlen(header.magic, sizeof header.magic);
    if (std::string(header.magic, magic_length) != cache_chunk_magic) {
        check.reason = "not a chunk file";
        return check;
    }
    // Just newer versions are refused here; older ones go on to the other checks.
    if (header.version > cache_chunk_version) {
        check.reason = "chunk version " + std::to_string(header.version) + " is not supported";
        return check;
    }
    if (header.frames < 0 || header.frames > cache_chunk_frames) {
        check.reason = "chunk frame count " + std::to_string(header.frames) + " is out of range";
        return check;
    }

    // From here on the file counts as a readable chunk that may not fit this media. The verdict
    // becomes usable only after the last check, so an early return leaves mismatch and a reason.
    check.verdict = qel_chunk_header_verdict::mismatch;
    if (header.width != media.width || header.height != media.height) {
        check.reason = "chunk frame size " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                       " differs from the media's " + std::to_string(media.width) + " x " +
                       std::to_string(media.height);
        return check;
    }
    // Both conditions must hold before the file's own format and frame duration are believed.
    // Otherwise the format comes from the media and ms_per_frame is left alone.
    check.adopt_media_values = header.build >= cache_chunk_build_with_timing && header.first_record >= 332;
    check.format4 = check.adopt_media_values ? std::memcmp(header.tag, "qel4", 4) == 0 : media.format4;
    // The expected tag is built from the format just chosen: media with alpha expects "qel3", so a
    // "qel2" file is a mismatch, while an adopted "qel4" matches with or without alpha.
    if (std::memcmp(header.tag, chunk_tag_text(check.format4, media.alpha), 4) != 0) {
        check.reason = "chunk frame format '" + std::string(header.tag, strnlen(header.tag, sizeof header.tag)) +
                       "' differs from the media's '" + chunk_tag_text(check.format4, media.alpha) + "'";
        return check;
    }
    if (check.adopt_media_values) {
        if (header.us_per_frame <= 0) {
            check.reason = "chunk frame duration " + std::to_string(header.us_per_frame) + " us is not valid";
            return check;
        }
        // Microseconds back to milliseconds: 40000 becomes 40.0.
        check.ms_per_frame = static_cast<float>(header.us_per_frame / 1000.0);
    }
    check.slot_format = check.format4 ? cache_chunk_format_raw_bgra
                        : media.alpha ? cache_chunk_format_dxt5
                                      : cache_chunk_format_dxt1;
    check.verdict = qel_chunk_header_verdict::usable;
    return check;
}

// Follows the chain of offsets without unpacking anything. On an error the entries found so far
// stay in the result, so the caller has to look at status before using them as a full chunk.
qel_chunk_walk walk_chunk_records(const uint8_t* data, uint64_t length, const qel_cache_chunk_header& header,
                                  int32_t first_frame, uint32_t media_frames)
{
    qel_chunk_walk walk;
    // Offsets are kept in 64 bits so that adding the 4-byte prefix cannot overflow.
    int64_t offset = header.first_record;
    int32_t read = 0;
    int64_t frame = first_frame;
    const int64_t file_length = static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX));
    // Stops at the header's count or at the end of the media, whichever comes first, so no entry
    // gets a frame number the media lacks.
    while (read < header.frames && frame < static_cast<int64_t>(media_frames)) {
        if (!data || offset < 0 || offset + 4 > file_length) {
            walk.status = qel_chunk_walk_status::truncated;
            return walk;
        }
        const int64_t next = static_cast<int32_t>(get_le32(data + offset));
        // A record that points at itself marks the end. With a count of 50, a mark after 49
        // records still gives complete, and one after 48 gives ended_early.
        if (next == offset) {
            // The data end here; one frame short of the header's count is tolerated.
            if (header.frames - read > 1) {
                walk.status = qel_chunk_walk_status::ended_early;
                return walk;
            }
            break;
        }
        // The next record must lie past this one's 4-byte prefix. This refuses negative and
        // backward offsets, so each accepted record moves ahead and a loop in the chain cannot
        // occur.
        if (next < offset + 4) {
            walk.status = qel_chunk_walk_status::corrupt;
            return walk;
        }
        // Equality is allowed: the last record's offset is then the file's length.
        if (next > file_length) {
            walk.status = qel_chunk_walk_status::truncated;
            return walk;
        }
        qel_chunk_frame_entry entry;
        // A record at 400 whose offset says 500 holds 96 bytes from 404 on and adds 100 to
        // byte_count. A size of 0 is possible.
        entry.data_offset = static_cast<uint64_t>(offset + 4);
        entry.data_size = static_cast<uint64_t>(next - offset - 4);
        entry.frame = static_cast<int32_t>(frame);
        walk.entries.push_back(entry);
        walk.byte_count += static_cast<uint64_t>(next - offset);
        offset = next;
        ++read;
        ++frame;
    }
    walk.status = qel_chunk_walk_status::complete;
    return walk;
}

// --- Markers ----------------------------------------------------------------------------------

namespace {

// Counts per path, shared by the whole process. Paths are compared as text, so two spellings of
// one file are two entries and callers must use the same form throughout.
struct marker_state {
    std::mutex lock;
    std::map<std::string, int> writing;
    std::map<std::string, int> reading;
};

marker_state& markers()
{
    static marker_state state;
    return state;
}

void unmark(std::map<std::string, int>& marks, const std::string& path)
{
    // The entry goes when its count reaches 0, because the queries test for presence and not for
    // the number. An end without a begin is ignored.
    auto it = marks.find(path);
    if (it != marks.end() && --it->second <= 0) {
        marks.erase(it);
    }
}

}  // namespace

void qel_chunk_markers::begin_write(const std::string& path)
{
    std::lock_guard<std::mutex> guard(markers().lock);
    // A count and not a flag: two writers may build the same chunk under different temporary
    // names, and the path stays marked until both have ended.
    ++markers().writing[path];
}

void qel_chunk_markers::end_write(const std::string& path)
{
    std::lock_guard<std::mutex> guard(markers().lock);
    unmark(markers().writing, path);
}

bool qel_chunk_markers::is_being_written(const std::string& path)
{
    std::lock_guard<std::mutex> guard(markers().lock);
    return markers().writing.count(path) != 0;
}

bool qel_chunk_markers::try_begin_read(const std::string& path)
{
    std::lock_guard<std::mutex> guard(markers().lock);
    // The test and the mark happen under one lock, so two threads cannot both pass. A true result
    // obliges the caller to call end_read; after false it must not, or it would remove another
    // reader's mark.
    if (markers().writing.count(path) != 0 || markers().reading.count(path) != 0) {
        return false;
    }
    markers().reading[path] = 1;
    return true;
}

void qel_chunk_markers::end_read(const std::string& path)
{
    std::lock_guard<std::mutex> guard(markers().lock);
    unmark(markers().reading, path);
}

bool qel_chunk_markers::is_being_read(const std::string& path)
{
    std::lock_guard<std::mutex> guard(markers().lock);
    return markers().reading.count(path) != 0;
}

// --- Writing ----------------------------------------------------------------------------------

qel_cache_chunk_writer::~qel_cache_chunk_writer()
{
    // A writer destroyed without commit leaves neither a temporary file nor a write mark behind.
    abandon();
}

bool qel_cache_chunk_writer::fail(const std::string& text)
{
    // Keeps the first error, since later ones mostly follow from it. Returns false so that callers
    // can report and return in one statement.
    if (!failed) {
        error_text = text;
    }
    failed = true;
    return false;
}

// Each step tests and clears its own member, so this works from any half-open state and may be
// repeated. A temp_path that is still set means the file never got its final name and has to go.
void qel_cache_chunk_writer::close_and_remove()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temp_path.empty()) {
        ::unlink(temp_path.c_str());
        temp_path.clear();
    }
    if (!path.empty()) {
        qel_chunk_markers::end_write(path);
        path.clear();
    }
}

bool qel_cache_chunk_writer::open(const std::string& chunk_path, const qel_cache_chunk_header& header)
{
    // Reopening drops an unfinished chunk first; its file and mark would otherwise be lost when
    // the members are overwritten.
    abandon();
    failed = false;
    error_text.clear();
    position = 0;
    next_record = 0;
    sent_to_disk = 0;
    records = 0;

    // A unique name beside the chunk, so that writers of the same chunk never share a file and
    // the rename stays on one file system.
    std::vector<char> name(chunk_path.begin(), chunk_path.end());
    const char suffix[] = ".XXXXXX";
    // sizeof counts the closing zero too, so name is a C string that mkstemp can fill in place.
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return fail("cannot create a file beside " + chunk_path + ": " + std::strerror(errno));
    }
    ::fchmod(fd, 0644);
    // Held until the file is closed: it tells remove_abandoned_chunk_files that a writer lives.
    ::flock(fd, LOCK_EX | LOCK_NB);
    file = ::fdopen(fd, "wb");
    if (!file) {
        // Kept aside because close and unlink may change errno before the message is built.
        const int error = errno;
        ::close(fd);
        ::unlink(name.data());
        return fail("cannot open a file beside " + chunk_path + ": " + std::strerror(error));
    }
    temp_path = name.data();
    // path and the mark are set together, as close_and_remove ends the mark exactly when path is
    // not empty.
    path = chunk_path;
    qel_chunk_markers::begin_write(path);

    uint8_t bytes[cache_chunk_header_size];
    encode_chunk_header(header, bytes);
    if (std::fwrite(bytes, 1, sizeof bytes, file) != sizeof bytes) {
        // The file stays open with the failure recorded; commit, abandon, the destructor or the
        // next open cleans up.
        return fail("cannot write the header of " + path + ": " + std::strerror(errno));
    }
    position = static_cast<int64_t>(cache_chunk_header_size);
    // The first record may start beyond the header; append_record fills the gap before it writes.
    next_record = cache_chunk_first_record;
    expected_records = header.frames;
    return true;
}

namespace {
constexpr int64_t writeback_step = 4 << 20;
}  // namespace

// After any failure further calls are refused, so a chunk cannot go on with a hole in its chain.
bool qel_cache_chunk_writer::append_record(const void* lzf_data, uint64_t length)
{
    if (!file || failed) {
        return fail("the chunk file is not open");
    }
    if (length > 0 && !lzf_data) {
        return fail("no data for a record of " + path);
    }
    // The offset of the following record: at 400 with 96 bytes of data it is 500, which is the
    // value walk_chunk_records reads back. It is checked before anything is written, since the
    // field is a signed 32-bit number.
    const uint64_t next = static_cast<uint64_t>(next_record) + 4 + length;
    if (next > static_cast<uint64_t>(INT32_MAX)) {
        return fail("chunk " + path + " would exceed the format's 2 GiB limit");
    }
    // The zero byte between the header and the first record.
    while (position < next_record) {
        if (std::fputc(0, file) == EOF) {
            return fail("cannot write " + path + ": " + std::strerror(errno));
        }
        ++position;
    }
    uint8_t bytes[4];
    put_le32(bytes, static_cast<uint32_t>(next));
    if (std::fwrite(bytes, 1, 4, file) != 4 ||
        (length > 0 && std::fwrite(lzf_data, 1, static_cast<size_t>(length), file) != length)) {
        return fail("cannot write " + path + ": " + std::strerror(errno));
    }
    position = static_cast<int64_t>(next);
    next_record = static_cast<int64_t>(next);
    ++records;
    // Every few megabytes start on their way to the disk while the next frames are encoded, so
    // the sync before the chunk is put in place has little left to wait for.
    if (position - sent_to_disk >= writeback_step) {
        // sync_file_range sees only what the kernel has, so the stdio buffer must be handed over
        // first. The call merely starts the writing, and its result can be ignored because commit
        // waits for the data with fdatasync.
        if (std::fflush(file) != 0) {
            return fail("cannot write " + path + ": " + std::strerror(errno));
        }
        ::sync_file_range(::fileno(file), sent_to_disk, position - sent_to_disk, SYNC_FILE_RANGE_WRITE);
        sent_to_disk = position;
    }
    return true;
}

// Replaces the count in the header with the number of records appended so far, touching just those
// four bytes. It then returns to the end of the file, where the next append_record must continue.
bool qel_cache_chunk_writer::patch_frame_count()
{
    if (!file || failed) {
        return fail("the chunk file is not open");
    }
    uint8_t bytes[4];
    put_le32(bytes, static_cast<uint32_t>(records));
    if (std::fseek(file, static_cast<long>(offsetof(qel_cache_chunk_header, frames)), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, 4, file) != 4 || std::fseek(file, 0, SEEK_END) != 0) {
        return fail("cannot write the header of " + path + ": " + std::strerror(errno));
    }
    return true;
}

// Puts the finished chunk in place, or removes it; either way the writer is closed afterwards and
// has to be opened again before further use.
bool qel_cache_chunk_writer::commit()
{
    if (!file) {
        return fail("the chunk file is not open");
    }
    // The header already promises expected_records frames, so a shorter file is turned into a
    // failure here and removed just below.
    if (!failed && records < expected_records) {
        fail("chunk " + path + " holds " + std::to_string(records) + " of its " + std::to_string(expected_records) +
             " frames");
    }
    if (failed) {
        close_and_remove();
        return false;
    }
    // On disk before the rename, so the name never stands for a file whose data are lost. The
    // file stays open (and locked) until it carries its final name.
    if (std::fflush(file) != 0 || ::fdatasync(::fileno(file)) != 0) {
        fail("cannot write " + path + ": " + std::strerror(errno));
        close_and_remove();
        return false;
    }
    // Both names are in one folder, so the rename replaces an existing chunk in a single step: a
    // reader finds the old file or the new one, not a partial one.
    if (std::rename(temp_path.c_str(), path.c_str()) != 0) {
        fail("cannot rename the new chunk to " + path + ": " + std::strerror(errno));
        close_and_remove();
        return false;
    }
    // Cleared first, so that close_and_remove just closes the file and ends the write mark.
    temp_path.clear();
    close_and_remove();
    return true;
}

void qel_cache_chunk_writer::abandon()
{
    // Does nothing when no chunk is open, and keeps the error text for the caller.
    close_and_remove();
}

namespace {

// "__<digits>.qlc." followed by the six characters mkstemp puts in.
bool is_chunk_temporary_name(const std::string& name)
{
    const std::string middle = std::string(".") + cache_chunk_extension + ".";
    // The shortest match is 14 characters, as in "__0.qlc.a1B2c3"; a finished chunk such as
    // "__0.qlc" is too short and stays.
    if (name.size() < 2 + 1 + middle.size() + 6 || name.compare(0, 2, "__") != 0) {
        return false;
    }
    size_t i = 2;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
        ++i;
    }
    // Requires at least one digit and exactly six characters after the middle, so longer names
    // that merely begin alike are left alone.
    return i > 2 && name.compare(i, middle.size(), middle) == 0 && name.size() == i + middle.size() + 6;
}

}  // namespace

// Returns the number of files removed, 0 also when the folder cannot be read. A file that cannot
// be opened, locked or unlinked is skipped.
int remove_abandoned_chunk_files(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        return 0;
    }
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!is_chunk_temporary_name(name)) {
            continue;
        }
        const std::string file = prefix + name;
        // A separate open gets a flock of its own, so the attempt below also fails against a
        // writer in this same process. O_NOFOLLOW makes a symbolic link fail to open, and closing
        // the descriptor releases the lock.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat status {};
        // Only a lock we can take proves that no writer holds the file any more.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(file.c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}
