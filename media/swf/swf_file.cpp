/*
 * Turns the bytes of a Flash movie into a header and an uncompressed body, then cuts that body
 * into tags. decode_swf_file checks the signature, unpacks the rest by its first letter and reads
 * the movie header from the unpacked bytes; swf_tag_stream can then walk on from tags_offset. Both
 * decoders share one growing output loop and differ in the step they hand to it. Compressed data
 * that end early give a shorter body, while damaged data throw swf_format_error.
 */
#include "media/swf/swf_file.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// What a step tells decode_growing: call again, the stream is complete, or the input ran out. The
// last two both stop the loop and keep the output so far.
enum class decode_state { more, finished, input_ended };

// Runs a decoder into a buffer that grows in steps as output really arrives, until the decoder
// finishes, its input ends or `expected` bytes are out. step(out, room, produced) decodes into
// out[0 .. room) and says how many bytes it produced.
template <typename Step>
std::vector<uint8_t> decode_growing(size_t expected, Step step)
{
    std::vector<uint8_t> out;
    size_t have = 0;
    while (have < expected) {
        // The first step offers 64 KiB, and a filled buffer doubles from there (64, 128, 256 KiB),
        // never beyond expected. A huge declared length therefore costs little when few data
        // follow.
        out.resize(std::min(expected, have + std::max<size_t>(have, size_t{1} << 16)));
        size_t produced = 0;
        const decode_state state = step(out.data() + have, out.size() - have, produced);
        have += produced;
        if (state != decode_state::more) {
            break;
        }
    }
    // Cuts off the room the last step did not fill.
    out.resize(have);
    return out;
}

std::vector<uint8_t> inflate_zlib(const uint8_t* data, size_t size, size_t expected)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw swf_format_error("cannot start the zlib decoder");
    }
    // Releases the decoder on every way out, including a throw from inside the step.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    stream.next_in = const_cast<Bytef*>(data);
    // zlib counts in 32 bits, so sizes are clamped before the cast instead of wrapping.
    stream.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
    return decode_growing(expected, [&](uint8_t* out, size_t room, size_t& produced) {
        const uInt given = static_cast<uInt>(std::min<size_t>(room, UINT32_MAX));
        stream.next_out = out;
        stream.avail_out = given;
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced = given - stream.avail_out;
        if (result == Z_STREAM_END) {
            return decode_state::finished;
        }
        // zlib reports this when it can make no progress. Input that runs out during a successful
        // call is thus noticed one round later, when nothing more comes out.
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            return decode_state::input_ended;  // keep what was decoded
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            throw swf_format_error("the compressed movie data are damaged (zlib)");
        }
        return decode_state::more;
    });
}

std::vector<uint8_t> inflate_lzma(const uint8_t* data, size_t size, size_t expected)
{
    // Compressed length (4 bytes), then the five property bytes of a raw LZMA stream.
    if (size < 9) {
        throw swf_format_error("the LZMA header is cut short");
    }
    // liblzma wants a filter list closed by an entry with the id LZMA_VLI_UNKNOWN.
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, data + 4, 5) != LZMA_OK) {
        throw swf_format_error("the LZMA properties are invalid");
    }
    // With no allocator given, liblzma takes the options from malloc, so free is the matching
    // release.
    std::unique_ptr<void, void (*)(void*)> options(filters[0].options, std::free);
    // No back reference can reach further than the data itself: a dictionary as large as the
    // output is enough, whatever size the properties claim.
    auto* lzma_options = static_cast<lzma_options_lzma*>(filters[0].options);
    // With 3 MiB expected, a claimed 1 GiB dictionary shrinks to 3 MiB; very small movies are
    // raised to the minimum liblzma accepts.
    lzma_options->dict_size = static_cast<uint32_t>(
        std::max<size_t>(LZMA_DICT_SIZE_MIN, std::min<size_t>(expected, lzma_options->dict_size)));

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
        throw swf_format_error("cannot start the LZMA decoder");
    }
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&stream, lzma_end);
    stream.next_in = data + 9;
    stream.avail_in = size - 9;
    return decode_growing(expected, [&](uint8_t* out, size_t room, size_t& produced) {
        stream.next_out = out;
        stream.avail_out = room;
        const lzma_ret result = lzma_code(&stream, LZMA_RUN);
        produced = room - stream.avail_out;
        if (result == LZMA_STREAM_END) {
            return decode_state::finished;
        }
        // A raw stream may have no end mark. Input used up while room is left means that nothing
        // more will come; a full buffer instead asks for another round.
        if (result == LZMA_BUF_ERROR || (result == LZMA_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
            return decode_state::input_ended;  // keep what was decoded
        }
        if (result != LZMA_OK) {
            throw swf_format_error("the compressed movie data are damaged (LZMA)");
        }
        return decode_state::more;
    });
}

}  // namespace

swf_file decode_swf_file(const uint8_t* data, size_t size)
{
    if (size < 8) {
        throw swf_format_error("the file is too short to be a Flash movie");
    }
    if (!((data[0] == 'F' || data[0] == 'C' || data[0] == 'Z') && data[1] == 'W' && data[2] == 'S')) {
        throw swf_format_error("the file is not a Flash movie");
    }
    swf_file file;
    file.header.compression = static_cast<char>(data[0]);
    file.header.version = data[3];
    file.header.file_length = uint32_t{data[4]} | (uint32_t{data[5]} << 8) | (uint32_t{data[6]} << 16) |
                              (uint32_t{data[7]} << 24);
    // The declared length includes the 8 signature bytes, so a smaller value would wrap around in
    // the subtraction below.
    if (file.header.file_length < 8) {
        throw swf_format_error("the declared file length is too small");
    }
    const size_t expected = std::min<size_t>(file.header.file_length - 8, max_swf_body_bytes);
    switch (file.header.compression) {
    case 'F':
        // A plain file may be shorter or longer than it declares; the smaller size wins.
        file.body.assign(data + 8, data + 8 + std::min(size - 8, expected));
        break;
    case 'C':
        file.body = inflate_zlib(data + 8, size - 8, expected);
        break;
    // Only 'Z' gets here, as the signature test let no other letter through.
    default:
        file.body = inflate_lzma(data + 8, size - 8, expected);
        break;
    }

    swf_reader in(file.body.data(), file.body.size());
    file.header.frame_size = read_swf_rect(in);
    const uint16_t rate = in.u16();
    // The high byte holds whole frames and the low byte 256ths: 0x0C80 is 12 + 128/256 = 12.5
    // frames per second.
    file.header.frame_rate = (rate >> 8) + (rate & 0xFF) / 256.0;
    file.header.frame_count = in.u16();
    // The rectangle before it varies in size, so the start of the tags has to be recorded.
    file.tags_offset = in.position();
    return file;
}

std::vector<uint8_t> read_swf_file_bytes(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        throw swf_format_error("the file cannot be opened");
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        if (got == 0) {
            break;
        }
        // Checked before the bytes are added, so memory use stays bounded even for endless input.
        if (bytes.size() + got > max_swf_body_bytes) {
            throw swf_format_error("the file is too large");
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(file.get())) {
        throw swf_format_error("the file cannot be read");
    }
    return bytes;
}

bool swf_tag_stream::next(swf_tag& tag)
{
    // A movie that stops without an End tag ends quietly here.
    if (in.remaining() < 2) {
        return false;
    }
    const uint16_t head = in.u16();
    // Ten bits of code above six bits of length: 0x0185 is code 6 with 5 bytes. Length 63 is an
    // escape, and the real length follows in 32 bits.
    tag.code = head >> 6;
    size_t length = head & 0x3F;
    if (length == 0x3F) {
        length = in.u32();
    }
    if (length > in.remaining()) {
        throw swf_format_error("tag " + std::to_string(tag.code) + " claims " + std::to_string(length) +
                               " bytes, only " + std::to_string(in.remaining()) + " are left");
    }
    // Points into the stream's bytes without a copy, so the buffer must outlive the tag.
    tag.data = in.here();
    tag.length = length;
    in.skip(length);
    // The stream has already moved past the content, and tag is filled in even when the End tag
    // makes this false.
    return tag.code != swf_tag_end;
}
