#include "media/swf/swf_file.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Grows `out` in steps while a decoder fills it, never beyond `limit` bytes.
size_t next_capacity(size_t have, size_t limit)
{
    const size_t step = std::max<size_t>(have, size_t{1} << 16);
    return std::min(limit, have + step);
}

std::vector<uint8_t> inflate_zlib(const uint8_t* data, size_t size, size_t expected)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw swf_format_error("cannot start the zlib decoder");
    }
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    std::vector<uint8_t> out;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
    for (;;) {
        if (out.size() == expected) {
            break;
        }
        const size_t have = static_cast<size_t>(stream.total_out);
        out.resize(next_capacity(have, expected));
        stream.next_out = out.data() + have;
        stream.avail_out = static_cast<uInt>(out.size() - have);
        const int result = inflate(&stream, Z_NO_FLUSH);
        out.resize(static_cast<size_t>(stream.total_out));
        if (result == Z_STREAM_END) {
            break;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            break;  // the input ended: keep what was decoded
        }
        if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_out == 0)) {
            throw swf_format_error("the compressed movie data are damaged (zlib)");
        }
    }
    return out;
}

std::vector<uint8_t> inflate_lzma(const uint8_t* data, size_t size, size_t expected)
{
    // Compressed length (4 bytes), then the five property bytes of a raw LZMA stream.
    if (size < 9) {
        throw swf_format_error("the LZMA header is cut short");
    }
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, data + 4, 5) != LZMA_OK) {
        throw swf_format_error("the LZMA properties are invalid");
    }
    std::unique_ptr<void, void (*)(void*)> options(filters[0].options, std::free);
    // No back reference can reach further than the data itself: a dictionary as large as the
    // output is enough, whatever size the properties claim.
    auto* lzma_options = static_cast<lzma_options_lzma*>(filters[0].options);
    lzma_options->dict_size =
        static_cast<uint32_t>(std::clamp<size_t>(expected, LZMA_DICT_SIZE_MIN, lzma_options->dict_size));

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
        throw swf_format_error("cannot start the LZMA decoder");
    }
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&stream, lzma_end);
    std::vector<uint8_t> out;
    stream.next_in = data + 9;
    stream.avail_in = size - 9;
    for (;;) {
        if (out.size() == expected) {
            break;
        }
        const size_t have = static_cast<size_t>(stream.total_out);
        out.resize(next_capacity(have, expected));
        stream.next_out = out.data() + have;
        stream.avail_out = out.size() - have;
        const lzma_ret result = lzma_code(&stream, LZMA_RUN);
        out.resize(static_cast<size_t>(stream.total_out));
        if (result == LZMA_STREAM_END) {
            break;
        }
        if (result != LZMA_OK) {
            if (result == LZMA_BUF_ERROR) {
                break;  // the input ended: keep what was decoded
            }
            throw swf_format_error("the compressed movie data are damaged (LZMA)");
        }
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            break;
        }
    }
    return out;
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
    if (file.header.file_length < 8) {
        throw swf_format_error("the declared file length is too small");
    }
    const size_t expected = std::min<size_t>(file.header.file_length - 8, max_swf_body_bytes);
    switch (file.header.compression) {
    case 'F':
        file.body.assign(data + 8, data + 8 + std::min(size - 8, expected));
        break;
    case 'C':
        file.body = inflate_zlib(data + 8, size - 8, expected);
        break;
    default:
        file.body = inflate_lzma(data + 8, size - 8, expected);
        break;
    }

    swf_reader in(file.body.data(), file.body.size());
    file.header.frame_size = read_swf_rect(in);
    const uint16_t rate = in.u16();
    file.header.frame_rate = (rate >> 8) + (rate & 0xFF) / 256.0;
    file.header.frame_count = in.u16();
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
        if (bytes.size() + got > max_swf_body_bytes) {
            throw swf_format_error("the file is too large");
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (std::ferror(file.get())) {
        throw swf_format_error("the file cannot be read");
    }
    return bytes;
}

bool swf_tag_stream::next(swf_tag& tag)
{
    if (in.remaining() < 2) {
        return false;
    }
    const uint16_t head = in.u16();
    tag.code = head >> 6;
    size_t length = head & 0x3F;
    if (length == 0x3F) {
        length = in.u32();
    }
    if (length > in.remaining()) {
        throw swf_format_error("tag " + std::to_string(tag.code) + " claims " + std::to_string(length) +
                               " bytes, only " + std::to_string(in.remaining()) + " are left");
    }
    tag.data = in.here();
    tag.length = length;
    in.skip(length);
    return tag.code != swf_tag_end;
}
