/*
 * Reads SWF bitmap tags into a checked but still encoded swf_bitmap, and later turns that into
 * RGBA pixels. Parsing sends JPEG data through the marker merge and then through a header-only
 * libjpeg pass, which supplies the size; decoding runs the same libjpeg routine again for the
 * pixels and lays the inflated alpha plane over them. Lossless data are kept compressed until
 * decoding, where the format number picks one of three pixel layouts. libjpeg errors come back by
 * a long jump inside run_jpeg and leave it as false plus a text, which its callers turn into
 * swf_format_error.
 */
#include "media/swf/swf_bitmap.h"

#include "media/swf/swf_file.h"

#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

// Copies the marker segments of one part; stops after copying a scan (start-of-scan marker to
// the end of the part). Returns true when a scan was copied.
bool copy_jpeg_segments(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    size_t pos = 0;
    while (pos < size) {
        if (data[pos] != 0xFF) {
            throw swf_format_error("JPEG data have no marker where one belongs");
        }
        while (pos < size && data[pos] == 0xFF) {
            ++pos;  // fill bytes
        }
        // Data that end in fill bytes simply end here, without a scan.
        if (pos >= size) {
            break;
        }
        const uint8_t marker = data[pos++];
        // These two markers carry no length field, so they must be dropped before a length is
        // read; merge_swf_jpeg writes the one start marker itself.
        if (marker == 0xD8 || marker == 0xD9) {
            continue;  // start and end markers between the parts
        }
        // The coded pixels behind a scan header have no length, so everything up to the end is
        // taken. pos is already past the marker, hence the - 1 to copy the 0xDA byte too.
        if (marker == 0xDA) {
            out.push_back(0xFF);
            out.insert(out.end(), data + pos - 1, data + size);
            return true;
        }
        if (size - pos < 2) {
            throw swf_format_error("a JPEG segment is cut short");
        }
        // Big-endian, and the length counts its own two bytes: 00 43 means 67 bytes from pos, 65
        // of them content. A value below 2 would be impossible.
        const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
        if (length < 2 || length > size - pos) {
            throw swf_format_error("a JPEG segment runs past its data");
        }
        out.push_back(0xFF);
        out.push_back(marker);
        out.insert(out.end(), data + pos, data + pos + length);
        pos += length;
    }
    return false;
}

// base must stay the first member: on_jpeg_error gets only a pointer to it and casts that back to
// the whole struct.
struct jpeg_error_jump {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// text is formatted before the jump, while info is still intact.
void on_jpeg_error(j_common_ptr info)
{
    auto* error = reinterpret_cast<jpeg_error_jump*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Drops warnings and trace output, so data with recoverable damage still decode.
void on_jpeg_message(j_common_ptr, int) {}

// Reads the header (and, unless header_only, the pixels as RGBA) of a JPEG stream. No object with
// a destructor lives in this frame across the jump.
bool run_jpeg(const std::vector<uint8_t>& jpeg, bool header_only, swf_image& image, std::string& error)
{
    jpeg_decompress_struct info;
    jpeg_error_jump handler;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&handler.base);
    handler.base.error_exit = on_jpeg_error;
    handler.base.emit_message = on_jpeg_message;
    handler.message[0] = 0;
    // Set before the decoder is created, because creation can already fail. setjmp gives 0 on the
    // direct pass and 1 when on_jpeg_error jumps back here.
    if (setjmp(handler.jump)) {
        jpeg_destroy_decompress(&info);
        error = handler.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    image.width = static_cast<int32_t>(info.image_width);
    image.height = static_cast<int32_t>(info.image_height);
    // Tested before decompression starts, so an oversized picture never gets its pixel buffer.
    // 4096 x 4096 is just allowed, and the 64-bit product cannot overflow.
    if (int64_t{image.width} * image.height > max_swf_bitmap_pixels) {
        jpeg_destroy_decompress(&info);
        error = "the picture is too large";
        return false;
    }
    if (!header_only) {
        // A libjpeg-turbo colour space: it writes four bytes per pixel with alpha set to 255, so a
        // picture without an alpha plane is opaque as it stands.
        info.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&info);
        const size_t row = size_t(info.output_width) * 4;
        image.width = static_cast<int32_t>(info.output_width);
        image.height = static_cast<int32_t>(info.output_height);
        image.rgba.assign(row * info.output_height, 0);
        // The library advances output_scanline itself after each row read.
        while (info.output_scanline < info.output_height) {
            JSAMPROW line = image.rgba.data() + row * info.output_scanline;
            jpeg_read_scanlines(&info, &line, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return true;
}

// Inflates exactly `expected` bytes.
std::vector<uint8_t> inflate_exactly(const std::vector<uint8_t>& data, size_t expected, const char* what)
{
    std::vector<uint8_t> out(expected);
    uLongf length = static_cast<uLongf>(expected);
    const int result = uncompress(out.data(), &length, data.data(), static_cast<uLong>(data.size()));
    // Z_BUF_ERROR with a full buffer means that the stream held more than was asked for; the
    // excess is ignored. Too little output fails the length test.
    if ((result != Z_OK && result != Z_BUF_ERROR) || length != expected) {
        throw swf_format_error(std::string(what) + " are damaged or too short");
    }
    return out;
}

// Takes 64-bit values because two 16-bit sides can overflow 32 bits when multiplied: 65535 x 65535
// is 4294836225.
void check_size(int64_t width, int64_t height)
{
    if (width * height > max_swf_bitmap_pixels) {
        throw swf_format_error("a bitmap is too large");
    }
}

bool starts_with(const uint8_t* data, size_t size, const char* magic, size_t magic_size)
{
    return size >= magic_size && std::memcmp(data, magic, magic_size) == 0;
}

}  // namespace

// The tables go in front of the image segments because a decoder needs them before the scan that
// uses them. A scan inside the tables would swallow the rest of that part and put the image behind
// it, so it is refused.
std::vector<uint8_t> merge_swf_jpeg(const uint8_t* tables, size_t tables_size, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out = {0xFF, 0xD8};
    if (tables_size > 0 && copy_jpeg_segments(tables, tables_size, out)) {
        throw swf_format_error("the JPEG tables hold a scan");
    }
    if (!copy_jpeg_segments(data, size, out)) {
        throw swf_format_error("the JPEG data hold no scan");
    }
    return out;
}

// Expects a reader that ends where the tag ends, since the trailing pixel or alpha data have no
// length of their own and are taken as all that remains.
swf_bitmap parse_swf_bitmap(uint16_t tag_code, swf_reader& in, const std::vector<uint8_t>& tables)
{
    swf_bitmap bitmap;
    if (tag_code == swf_tag_define_bits_lossless || tag_code == swf_tag_define_bits_lossless2) {
        bitmap.format = swf_bitmap_format::lossless;
        bitmap.with_alpha = tag_code == swf_tag_define_bits_lossless2;
        bitmap.lossless_format = in.u8();
        bitmap.width = in.u16();
        bitmap.height = in.u16();
        // Format 4 has no room for alpha, so it is accepted only in the tag without alpha.
        if (bitmap.lossless_format != 3 && bitmap.lossless_format != 5 &&
            !(bitmap.lossless_format == 4 && !bitmap.with_alpha)) {
            throw swf_format_error("unknown lossless bitmap format " + std::to_string(bitmap.lossless_format));
        }
        if (bitmap.lossless_format == 3) {
            // Stored as the number of colours minus one: 255 stands for 256. decode_swf_bitmap
            // adds the one back.
            bitmap.colormap_size = in.u8();
        }
        check_size(bitmap.width, bitmap.height);
        bitmap.zlib_pixels.assign(in.here(), in.here() + in.remaining());
        return bitmap;
    }

    // Without a length field the JPEG data fill the rest of the tag; the two tags with an alpha
    // plane state where the JPEG data stop.
    size_t jpeg_size = in.remaining();
    if (tag_code == swf_tag_define_bits_jpeg3 || tag_code == swf_tag_define_bits_jpeg4) {
        jpeg_size = in.u32();
        if (tag_code == swf_tag_define_bits_jpeg4) {
            in.u16();  // deblocking strength
        }
        // The length comes from the file, so it is checked before it bounds reads through the raw
        // pointer below.
        in.need(jpeg_size, "the JPEG data");
    }
    const uint8_t* data = in.here();
    // Returns with the format still unsupported and the size 0 x 0; decode_swf_bitmap later throws
    // the note as its message.
    if (starts_with(data, jpeg_size, "\x89PNG", 4) || starts_with(data, jpeg_size, "GIF8", 4)) {
        bitmap.note = "PNG and GIF bitmaps are not shown";
        return bitmap;
    }
    bitmap.format = swf_bitmap_format::jpeg;
    if (tag_code == swf_tag_define_bits) {
        bitmap.jpeg = merge_swf_jpeg(tables.data(), tables.size(), data, jpeg_size);
    } else {
        bitmap.jpeg = merge_swf_jpeg(nullptr, 0, data, jpeg_size);
    }
    in.skip(jpeg_size);
    // Whatever follows the JPEG data is the alpha plane. For tags without a length field nothing
    // is left, and the bitmap stays opaque.
    bitmap.alpha.assign(in.here(), in.here() + in.remaining());

    // A header pass only: it supplies the size and rejects broken or oversized pictures at load
    // time, while header.rgba stays empty.
    swf_image header;
    std::string error;
    if (!run_jpeg(bitmap.jpeg, true, header, error)) {
        throw swf_format_error("JPEG bitmap: " + error);
    }
    bitmap.width = header.width;
    bitmap.height = header.height;
    return bitmap;
}

swf_image decode_swf_bitmap(const swf_bitmap& bitmap)
{
    swf_image image;
    if (bitmap.format == swf_bitmap_format::jpeg) {
        std::string error;
        if (!run_jpeg(bitmap.jpeg, false, image, error)) {
            throw swf_format_error("JPEG bitmap: " + error);
        }
        if (!bitmap.alpha.empty()) {
            // The plane holds one byte per pixel without row padding, so its size must match the
            // decoded picture and not any size from the tag.
            const size_t pixels = size_t(image.width) * size_t(image.height);
            const std::vector<uint8_t> alpha = inflate_exactly(bitmap.alpha, pixels, "the alpha data");
            for (size_t i = 0; i < pixels; ++i) {
                image.rgba[i * 4 + 3] = alpha[i];
            }
        }
        return image;
    }
    if (bitmap.format != swf_bitmap_format::lossless) {
        throw swf_format_error(bitmap.note.empty() ? "the bitmap cannot be shown" : bitmap.note);
    }

    image.width = bitmap.width;
    image.height = bitmap.height;
    const size_t width = size_t(bitmap.width);
    const size_t height = size_t(bitmap.height);
    // Zero filling makes pixels that are skipped below transparent black.
    image.rgba.assign(width * height * 4, 0);
    const size_t colour_bytes = bitmap.with_alpha ? 4 : 3;
    if (bitmap.lossless_format == 3) {
        const size_t colours = size_t(bitmap.colormap_size) + 1;
        // Index rows are padded to a multiple of four bytes: width 5 takes 8, width 8 stays 8.
        const size_t row = (width + 3) & ~size_t{3};
        // The colour table comes first, then the rows. 16 colours of 4 bytes with a 5 x 2 picture
        // need 64 + 16 = 80 bytes.
        const std::vector<uint8_t> data =
            inflate_exactly(bitmap.zlib_pixels, colours * colour_bytes + row * height, "the bitmap data");
        const uint8_t* indices = data.data() + colours * colour_bytes;
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                const size_t index = indices[y * row + x];
                uint8_t* out = &image.rgba[(y * width + x) * 4];
                if (index >= colours) {
                    continue;  // outside the colour map: transparent
                }
                const uint8_t* colour = data.data() + index * colour_bytes;
                out[0] = colour[0];
                out[1] = colour[1];
                out[2] = colour[2];
                out[3] = bitmap.with_alpha ? colour[3] : 255;
            }
        }
    } else if (bitmap.lossless_format == 4) {
        // Two bytes per pixel, padded as above: width 3 gives 6 bytes, stored as 8.
        const size_t row = (width * 2 + 3) & ~size_t{3};
        const std::vector<uint8_t> data = inflate_exactly(bitmap.zlib_pixels, row * height, "the bitmap data");
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                // The pixel is big-endian, with five bits each for red, green and blue from bit 14
                // down.
                const unsigned value = (unsigned{data[y * row + x * 2]} << 8) | data[y * row + x * 2 + 1];
                uint8_t* out = &image.rgba[(y * width + x) * 4];
                // Scales 0..31 to 0..255 so that both ends are exact: 31 gives 255 and 16 gives
                // 131.
                out[0] = static_cast<uint8_t>(((value >> 10) & 31) * 255 / 31);
                out[1] = static_cast<uint8_t>(((value >> 5) & 31) * 255 / 31);
                out[2] = static_cast<uint8_t>((value & 31) * 255 / 31);
                out[3] = 255;
            }
        }
    } else {
        // Four-byte pixels are always aligned, so these rows need no padding.
        const std::vector<uint8_t> data = inflate_exactly(bitmap.zlib_pixels, width * height * 4, "the bitmap data");
        for (size_t i = 0; i < width * height; ++i) {
            const uint8_t* in = &data[i * 4];
            uint8_t* out = &image.rgba[i * 4];
            // The stored order is alpha, red, green, blue; without alpha the first byte is
            // ignored.
            const uint8_t alpha = bitmap.with_alpha ? in[0] : 255;
            for (int c = 0; c < 3; ++c) {
                // Stored premultiplied; kept straight.
                unsigned value = in[1 + c];
                if (bitmap.with_alpha) {
                    // Divides the alpha out again, rounding to nearest: value 64 with alpha 128
                    // gives 16384 / 128 = 128. The cap catches colours stored larger than their
                    // alpha, and alpha 0 must not reach the division.
                    value = alpha == 0 ? 0 : std::min(255u, (value * 255 + alpha / 2) / alpha);
                }
                out[c] = static_cast<uint8_t>(value);
            }
            out[3] = alpha;
        }
    }
    return image;
}
