/*
 * Appends an AVI file through a 1 MiB buffer and goes back to fill in the sizes and counts that
 * were unknown when their fields were written. create lays down a header of fixed size with zeros
 * in those fields and remembers their offsets; write_frame adds chunks, closing one segment and
 * opening the next when the limit would be passed. The put functions append and move position, the
 * logical end, while patch overwrites bytes already written and leaves position alone. finish
 * indexes the open segment and completes the header; if that fails, keep_written cuts the file
 * back to whole frames and tries again with fewer.
 */
#include "compositing/avi_riff_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The buffer never holds more than this, since put flushes before it would overflow, so the space
// reserved in create is enough.
constexpr size_t buffer_capacity = size_t(1) << 20;
// The header sizes here count a chunk's data only; the 8 bytes of code and size field are added
// wherever a total is worked out.
constexpr uint32_t main_header_size = 56;
constexpr uint32_t stream_header_size = 56;
constexpr uint32_t odml_header_size = 248;
constexpr uint32_t super_index_header_size = 24;
constexpr uint32_t super_index_entry_size = 16;
constexpr uint32_t standard_index_header_size = 24;
constexpr uint32_t standard_index_entry_size = 8;
constexpr uint32_t legacy_index_entry_size = 16;

constexpr uint32_t avif_hasindex = 0x10;
constexpr uint32_t avif_trustcktype = 0x800;
constexpr uint32_t avi_index_keyframe = 0x10;
constexpr uint32_t avi_index_of_indexes = 0;
constexpr uint32_t avi_index_of_chunks = 1;
// Marks a non-keyframe in the top bit of an index entry's size. The bit is free because
// write_frame refuses frames above 0x7FFFFFFF bytes.
constexpr uint32_t standard_index_not_keyframe = 0x80000000u;

// RIFF chunks start at even offsets, so odd data is followed by one byte that the chunk's own size
// field does not count: 5 takes 6 bytes, 6 stays 6.
uint64_t chunk_padded(uint64_t size)
{
    return size + (size & 1);
}

}  // namespace

avi_riff_file::avi_riff_file(uint64_t limit) : segment_limit(limit) {}

avi_riff_file::~avi_riff_file()
{
    // The result is dropped here, so a caller that needs to know of a failure has to call finish
    // itself.
    if (is_open()) {
        finish();
    }
}

// Returns false in every case, so that callers can report and leave in one statement. An
// error_number of 0 means there is no system reason to append.
bool avi_riff_file::fail(const std::string& what, int error_number)
{
    error_text = what;
    if (error_number != 0) {
        error_text += ": ";
        error_text += std::strerror(error_number);
    }
    return false;
}

void avi_riff_file::close_descriptor()
{
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    // Bytes not yet flushed are lost here; the one caller, abandon, gives up the file anyway.
    buffer.clear();
}

bool avi_riff_file::create(const std::string& path, const avi_stream_format& format)
{
    error_text.clear();
    if (is_open()) {
        return fail("the file " + file_path + " is still being written", 0);
    }
    // The size limit keeps both dimensions within the 16-bit fields of the stream header's frame
    // rectangle, a rate of 0 would divide by zero below, and 40 bytes is a bare bitmap header
    // without codec data.
    if (format.width == 0 || format.height == 0 || format.width > 32767 || format.height > 32767 ||
        format.frame_rate == 0 || format.bitmap_format.size() < 40) {
        return fail("unusable stream format", 0);
    }
    stream = format;
    chunk_id = avi_fourcc(format.compressed ? "00dc" : "00db");
    file_path = path;
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return fail("cannot create " + path, errno);
    }
    // Set only once the file exists, so that a failed open never leads abandon to remove
    // something.
    unfinished = true;
    buffer.reserve(buffer_capacity);
    position = flushed = 0;
    frames.clear();
    super_index.clear();
    total_frames = first_segment_frames = 0;
    largest_chunk = 0;
    first_segment = true;

    // List sizes stand before their contents, so they are added up from the inside out and must
    // match the puts below exactly. With a 40-byte format, strl is 4 + 64 + 48 + 16416 = 16532,
    // odml is 260 and hdrl is 4 + 64 + 16540 + 268 = 16876.
    const uint32_t format_size = static_cast<uint32_t>(chunk_padded(format.bitmap_format.size()));
    const uint32_t super_index_size = super_index_header_size + super_index_entry_size * max_segments;
    const uint32_t strl_size = 4 + (8 + stream_header_size) + (8 + format_size) + (8 + super_index_size);
    const uint32_t odml_size = 4 + 8 + odml_header_size;
    const uint32_t hdrl_size = 4 + (8 + main_header_size) + (8 + strl_size) + (8 + odml_size);

    // The first failed put makes ok false and the short circuit skips all later ones. The RIFF
    // size stays 0 until end_segment knows it.
    bool ok = put("RIFF", 4) && put_u32(0) && put("AVI ", 4);
    ok = ok && put("LIST", 4) && put_u32(hdrl_size) && put("hdrl", 4);

    ok = ok && put("avih", 4) && put_u32(main_header_size);
    // Taken after the chunk's code and size, so complete can address fields by their place in the
    // data: data rate at 4, frames at 16, buffer size at 28.
    avih_offset = position;
    // Rounded down, for instance 33333 at 30 frames per second; the stream header below carries
    // the exact rate as rate over scale.
    ok = ok && put_u32(1000000u / format.frame_rate);  // microseconds per frame
    ok = ok && put_u32(0);                              // largest data rate, filled in by finish
    ok = ok && put_u32(0);                              // padding granularity
    ok = ok && put_u32(avif_hasindex | avif_trustcktype);
    ok = ok && put_u32(0);                              // frames of the first segment
    ok = ok && put_u32(0);                              // initial frames
    ok = ok && put_u32(1);                              // streams
    ok = ok && put_u32(0);                              // suggested buffer size
    ok = ok && put_u32(format.width) && put_u32(format.height);
    for (int i = 0; i < 4; ++i) {
        ok = ok && put_u32(0);
    }

    ok = ok && put("LIST", 4) && put_u32(strl_size) && put("strl", 4);
    ok = ok && put("strh", 4) && put_u32(stream_header_size);
    strh_offset = position;
    ok = ok && put("vids", 4) && put_u32(format.handler);
    ok = ok && put_u32(0);                              // flags
    ok = ok && put_u16(0) && put_u16(0);                // priority, language
    ok = ok && put_u32(0);                              // initial frames
    ok = ok && put_u32(1) && put_u32(format.frame_rate);  // scale, rate
    ok = ok && put_u32(0);                              // start
    ok = ok && put_u32(0);                              // length, filled in by finish
    ok = ok && put_u32(0);                              // suggested buffer size
    ok = ok && put_u32(0xFFFFFFFFu);                    // quality: the default
    ok = ok && put_u32(0);                              // sample size: frames vary
    ok = ok && put_u16(0) && put_u16(0);
    ok = ok && put_u16(static_cast<uint16_t>(format.width)) && put_u16(static_cast<uint16_t>(format.height));

    // The size field gets the unpadded size, while strl_size counts the padded one: a 41-byte
    // format is stored as 41 and takes 42 bytes.
    ok = ok && put("strf", 4) && put_u32(static_cast<uint32_t>(format.bitmap_format.size()));
    ok = ok && put(format.bitmap_format.data(), format.bitmap_format.size());
    if (format.bitmap_format.size() & 1) {
        ok = ok && put_u8(0);
    }

    ok = ok && put("indx", 4) && put_u32(super_index_size);
    indx_offset = position;
    ok = ok && put_u16(4);                              // longs per entry
    ok = ok && put_u8(0);                               // sub type
    ok = ok && put_u8(avi_index_of_indexes);
    ok = ok && put_u32(0);                              // entries in use
    ok = ok && put_u32(chunk_id);
    // Room for all max_segments entries is taken now, because the header cannot grow once frames
    // follow it. The loop writes three reserved values and four per entry, 4099 in all, which with
    // the 12 bytes before them gives the 16408 of super_index_size.
    for (uint32_t i = 0; i < 3 + max_segments * 4; ++i) {
        ok = ok && put_u32(0);
    }

    ok = ok && put("LIST", 4) && put_u32(odml_size) && put("odml", 4);
    ok = ok && put("dmlh", 4) && put_u32(odml_header_size);
    dmlh_offset = position;
    for (uint32_t i = 0; i < odml_header_size / 4; ++i) {
        ok = ok && put_u32(0);
    }
    riff_offset = 0;
    ok = ok && put("LIST", 4) && put_u32(0);
    movi_offset = position;
    ok = ok && put("movi", 4);
    // Forces the header out now, so that a file that cannot be written fails in create and not at
    // some later frame.
    ok = ok && flush();
    if (!ok) {
        const std::string reason = error_text;
        abandon();
        error_text = reason;
        return false;
    }
    return true;
}

// Keeps position equal to flushed plus the buffered bytes, also on failure. A large write that
// breaks off moves neither counter, so its partial bytes lie past flushed and do not count as
// written.
bool avi_riff_file::put(const void* data, size_t size)
{
    if (buffer.size() + size > buffer_capacity && !flush()) {
        return false;
    }
    // The buffer is empty at this point: any buffered byte plus this size would have exceeded the
    // capacity and been flushed above. The direct write therefore keeps the bytes in order.
    if (size >= buffer_capacity) {
        // Large frames go straight to the file.
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        size_t left = size;
        while (left > 0) {
            const ssize_t written = ::write(descriptor, bytes, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail("cannot write " + file_path, errno);
            }
            bytes += written;
            left -= static_cast<size_t>(written);
        }
        position += size;
        flushed = position;
        return true;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    position += size;
    return true;
}

bool avi_riff_file::put_u8(uint8_t value)
{
    return put(&value, 1);
}

bool avi_riff_file::put_u16(uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return put(bytes, 2);
}

// Shifts give the file's little-endian order whatever the byte order of the machine.
bool avi_riff_file::put_u32(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return put(bytes, 4);
}

bool avi_riff_file::put_u64(uint64_t value)
{
    return put_u32(static_cast<uint32_t>(value)) && put_u32(static_cast<uint32_t>(value >> 32));
}

bool avi_riff_file::flush()
{
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t written = ::write(descriptor, buffer.data() + done, buffer.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The part that did get out is removed from the buffer and counted, so a later flush
            // does not write it twice.
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(done));
            flushed += done;
            return fail("cannot write " + file_path, errno);
        }
        done += static_cast<size_t>(written);
    }
    flushed += done;
    buffer.clear();
    return true;
}

bool avi_riff_file::patch(uint64_t offset, const void* data, size_t size)
{
    // The bytes to change may still be in the buffer, and a later flush would then overwrite the
    // patch. pwrite leaves the descriptor's own offset alone, so appending goes on at the end.
    if (!flush()) {
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(descriptor, bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot write " + file_path, errno);
        }
        bytes += written;
        offset += static_cast<uint64_t>(written);
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool avi_riff_file::patch_u32(uint64_t offset, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return patch(offset, bytes, 4);
}

uint64_t avi_riff_file::segment_size_with(uint64_t chunk) const
{
    // Counts the new frame as well, since the indexes grow with it. With 99 frames in the first
    // segment this reserves 8 + 24 + 800 bytes for the standard index and 8 + 1600 for the classic
    // one.
    const uint64_t entries = frames.size() + 1;
    uint64_t size = position - riff_offset + chunk;
    size += 8 + standard_index_header_size + standard_index_entry_size * entries;
    if (first_segment) {
        size += 8 + legacy_index_entry_size * entries;
    }
    return size;
}

bool avi_riff_file::write_frame(const uint8_t* data, size_t size, bool keyframe)
{
    if (!is_open()) {
        return fail("no file is open", 0);
    }
    if (size > 0x7FFFFFFFu) {
        return fail("frame too large", 0);
    }
    const uint64_t chunk = 8 + chunk_padded(size);
    // A segment without frames takes its first one even above the limit; otherwise a single large
    // frame would open new segments without end.
    if (!frames.empty() && segment_size_with(chunk) > segment_limit) {
        if (!end_segment() || !begin_segment()) {
            return false;
        }
    }
    // Worked out after a possible change of segment, which moves movi_offset. The first frame of a
    // segment gets 4, just past the "movi" code.
    const uint64_t offset = position - movi_offset;
    // Keeps the end of the chunk within 32 bits, the width of the frame offsets in both indexes.
    if (offset > 0xFFFFFFFFu - chunk) {
        return fail("frame too large for one segment", 0);
    }
    bool ok = put_u32(chunk_id) && put_u32(static_cast<uint32_t>(size)) && put(data, size);
    if (ok && (size & 1)) {
        ok = put_u8(0);
    }
    if (!ok) {
        return false;
    }
    // Recorded only when header, data and padding were all accepted. A frame that failed halfway
    // has no entry and is never indexed.
    frames.push_back(frame_entry{static_cast<uint32_t>(offset), static_cast<uint32_t>(size), keyframe});
    largest_chunk = std::max(largest_chunk, static_cast<uint32_t>(size));
    ++total_frames;
    return true;
}

// Expects end_segment to have just succeeded, which leaves frames empty and first_segment false.
// Further segments carry no header lists, only their "movi" list.
bool avi_riff_file::begin_segment()
{
    riff_offset = position;
    bool ok = put("RIFF", 4) && put_u32(0) && put("AVIX", 4);
    ok = ok && put("LIST", 4) && put_u32(0);
    movi_offset = position;
    return ok && put("movi", 4);
}

bool avi_riff_file::end_segment()
{
    // Checked before anything is written, so the open segment stays intact and can still be read
    // back from frames.
    if (super_index.size() >= max_segments) {
        return fail("the recording has reached the largest size this file can index", 0);
    }
    // The segment's standard index, inside its "movi" list.
    const uint64_t index_offset = position;
    const uint32_t index_size = standard_index_header_size + standard_index_entry_size * static_cast<uint32_t>(frames.size());
    bool ok = put("ix00", 4) && put_u32(index_size);
    ok = ok && put_u16(2);                              // longs per entry
    ok = ok && put_u8(0);                               // sub type
    ok = ok && put_u8(avi_index_of_chunks);
    ok = ok && put_u32(static_cast<uint32_t>(frames.size()));
    ok = ok && put_u32(chunk_id);
    ok = ok && put_u64(movi_offset);                    // base of the entries' offsets
    ok = ok && put_u32(0);
    for (const frame_entry& entry : frames) {
        // The standard index points at the data and the classic one at the chunk header, so the
        // first frame is listed as 12 here and as 4 in "idx1".
        ok = ok && put_u32(entry.offset + 8);           // of the chunk's data
        ok = ok && put_u32(entry.size | (entry.keyframe ? 0 : standard_index_not_keyframe));
    }
    if (!ok) {
        return false;
    }
    // Done before "idx1" is written, because that index lies outside the list. The size runs from
    // the "movi" code to the end of "ix00".
    if (!patch_u32(movi_offset - 4, static_cast<uint32_t>(position - movi_offset))) {
        return false;
    }
    if (first_segment) {
        ok = put("idx1", 4) && put_u32(legacy_index_entry_size * static_cast<uint32_t>(frames.size()));
        for (const frame_entry& entry : frames) {
            ok = ok && put_u32(chunk_id) && put_u32(entry.keyframe ? avi_index_keyframe : 0);
            ok = ok && put_u32(entry.offset) && put_u32(entry.size);
        }
        if (!ok) {
            return false;
        }
        first_segment_frames = frames.size();
    }
    // Comes last, when the segment's end is known; the 8 bytes of the RIFF code and size field are
    // not part of the size.
    if (!patch_u32(riff_offset + 4, static_cast<uint32_t>(position - riff_offset - 8))) {
        return false;
    }
    // The segment counts as indexed only from here on. After an earlier failure frames still holds
    // its entries, which lets keep_written try again.
    super_index.push_back(segment_entry{index_offset, 8 + index_size, static_cast<uint32_t>(frames.size())});
    frames.clear();
    first_segment = false;
    return true;
}

bool avi_riff_file::finish()
{
    if (!is_open()) {
        return fail("no file is open", 0);
    }
    // A failure is reported as false even if keep_written then saves a readable file.
    if (end_and_complete(true)) {
        return true;
    }
    // The indexes or the header did not fit (a full disk, say): what can be kept is kept.
    const std::string reason = error_text;
    keep_written();
    error_text = reason;
    return false;
}

bool avi_riff_file::end_and_complete(bool end_open_segment)
{
    // end_segment clears frames, turns first_segment off and adds to super_index, so all three are
    // noted to undo it if complete fails afterwards. position and flushed are not restored:
    // keep_written sets them anew when it cuts the file.
    const std::vector<frame_entry> open_frames = frames;
    const bool was_first = first_segment;
    const size_t indexed_segments = super_index.size();
    if ((!end_open_segment || end_segment()) && complete()) {
        return true;
    }
    // The open segment is as it was before, its frames not yet indexed.
    buffer.clear();
    frames = open_frames;
    first_segment = was_first;
    super_index.resize(indexed_segments);
    return false;
}

bool avi_riff_file::complete()
{
    const uint32_t total = static_cast<uint32_t>(std::min<uint64_t>(total_frames, 0xFFFFFFFFu));
    // An upper estimate, as if each frame were as large as the largest: 100000 bytes at 25 frames
    // per second gives 2500000. Values beyond 32 bits are capped.
    const uint64_t data_rate = static_cast<uint64_t>(largest_chunk) * stream.frame_rate;
    bool ok = patch_u32(avih_offset + 4, static_cast<uint32_t>(std::min<uint64_t>(data_rate, 0xFFFFFFFFu)));
    // The main header counts the first segment alone, for readers that stop there; the stream
    // header and "dmlh" get the total.
    ok = ok && patch_u32(avih_offset + 16, static_cast<uint32_t>(first_segment_frames));
    ok = ok && patch_u32(avih_offset + 28, largest_chunk + 8);
    ok = ok && patch_u32(strh_offset + 32, total);
    ok = ok && patch_u32(strh_offset + 36, largest_chunk + 8);
    ok = ok && patch_u32(dmlh_offset, total);
    ok = ok && patch_u32(indx_offset + 4, static_cast<uint32_t>(super_index.size()));
    for (size_t i = 0; ok && i < super_index.size(); ++i) {
        uint8_t entry[super_index_entry_size];
        const segment_entry& segment = super_index[i];
        // An entry is the index's offset in 8 bytes, then its size and its number of frames in 4
        // each, lowest byte first.
        for (int b = 0; b < 8; ++b) {
            entry[b] = static_cast<uint8_t>(segment.index_offset >> (8 * b));
        }
        for (int b = 0; b < 4; ++b) {
            entry[8 + b] = static_cast<uint8_t>(segment.index_size >> (8 * b));
            entry[12 + b] = static_cast<uint8_t>(segment.frames >> (8 * b));
        }
        ok = patch(indx_offset + super_index_header_size + i * super_index_entry_size, entry, sizeof(entry));
    }
    // Brings out write errors the system has held back while the file is still open and can be
    // cut. EINVAL and EROFS are let pass, as they mean that the descriptor does not support
    // syncing.
    if (ok && ::fdatasync(descriptor) != 0 && errno != EINVAL && errno != EROFS) {
        ok = fail("cannot write " + file_path, errno);
    }
    if (!ok) {
        return false;
    }
    // The descriptor is forgotten whatever close returns, so that it is not closed a second time.
    const int result = ::close(descriptor);
    descriptor = -1;
    buffer.clear();
    if (result != 0) {
        // The data went to the system; a late error from closing is reported, the file kept.
        unfinished = false;
        return fail("cannot write " + file_path, errno);
    }
    unfinished = false;
    return true;
}

bool avi_riff_file::keep_written()
{
    // Reached from finish when complete closed the file but close reported an error: the file is
    // kept, provided it has a frame.
    if (!is_open()) {
        return !unfinished && total_frames > 0;
    }
    // Only what reached the file counts: frames still in the buffer, or cut short, are dropped.
    buffer.clear();
    // Where a frame's chunk ends in the file, padding included. With movi_offset 16904, offset 4
    // and size 1001 that is 16904 + 4 + 8 + 1002 = 17918, so the frame is dropped if flushed is
    // 17917.
    auto frame_end = [this](const frame_entry& entry) {
        return movi_offset + entry.offset + 8 + chunk_padded(entry.size);
    };
    auto drop_last_frame = [this] {
        frames.pop_back();
        --total_frames;
    };
    while (!frames.empty() && frame_end(frames.back()) > flushed) {
        drop_last_frame();
    }
    // Each retry may overwrite error_text, but the caller should see the failure that started
    // this.
    const std::string reason = error_text;
    for (;;) {
        // A segment that holds no frame is cut off whole; the first segment always stays.
        const bool segment_kept = !frames.empty() || super_index.empty();
        const uint64_t end = !frames.empty() ? frame_end(frames.back()) : (segment_kept ? movi_offset + 4 : riff_offset);
        // The file ends after the last frame kept, and writing goes on from there.
        if (total_frames == 0 || ::ftruncate(descriptor, static_cast<off_t>(end)) != 0 ||
            ::lseek(descriptor, static_cast<off_t>(end), SEEK_SET) < 0) {
            break;
        }
        position = flushed = end;
        // When the open segment was cut off, only the header is completed, over the segments
        // already indexed.
        if (end_and_complete(segment_kept)) {
            error_text = reason;
            return true;
        }
        // No room for the indexes: one frame fewer gives back more than its index entries take.
        if (frames.empty()) {
            break;
        }
        drop_last_frame();
    }
    abandon();
    error_text = reason;
    return false;
}

void avi_riff_file::abandon()
{
    close_descriptor();
    // False once the file is finished, so calling this afterwards leaves the file in place, and a
    // second call does nothing.
    if (unfinished) {
        ::unlink(file_path.c_str());
        unfinished = false;
    }
}
