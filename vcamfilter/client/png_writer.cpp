/*
 * Builds a whole PNG file in memory from a captured bottom-up BGRA frame and writes it out in one
 * go. The pixels are first reordered into top-down RGBA rows and deflated, then wrapped in
 * length-and-checksum chunks behind the signature. The path is opened only after compression has
 * succeeded, so an earlier failure leaves an existing file untouched.
 */
#include "vcamfilter/client/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

// PNG numbers go high byte first: 640, which is 0x00000280, becomes 00 00 02 80.
void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    put_u32(out, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so its start is taken after
    // the length.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool write_png_from_bottom_up_bgra(const std::string& path, int width, int height, const uint8_t* pixels)
{
    if (width <= 0 || height <= 0 || !pixels) {
        return false;
    }
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> raw;
    raw.reserve((row_bytes + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        // Output row 0 is the last source row: with height 480, y = 0 reads row 479.
        const uint8_t* row = pixels + row_bytes * static_cast<size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = row + static_cast<size_t>(x) * 4;
            raw.push_back(pixel[2]);
            raw.push_back(pixel[1]);
            raw.push_back(pixel[0]);
            raw.push_back(pixel[3]);
        }
    }
    // compress2 needs room for the worst case, then sets packed_size to the bytes it really used.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) {
        return false;
    }
    packed.resize(packed_size);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_u32(header, static_cast<uint32_t>(width));
    put_u32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    put_chunk(file, "IHDR", header);
    put_chunk(file, "IDAT", packed);
    put_chunk(file, "IEND", {});

    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // The file is closed whatever fwrite returned; buffered bytes may fail only at the close.
    return std::fclose(out) == 0 && written;
}
