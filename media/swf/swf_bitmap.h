#pragma once
// Bitmap definitions: DefineBits (JPEG sharing the movie's JPEGTables), DefineBitsJPEG2, 3 and 4
// (3 and 4 add a zlib-compressed alpha plane) and DefineBitsLossless 1 and 2 (colour-mapped,
// 15-bit and 32-bit pixels, zlib-compressed). Loading keeps the encoded data and checks their
// headers; pixels are decoded only when a bitmap is drawn, so long JPEG sequences do not sit in
// memory decoded.

#include "media/swf/swf_reader.h"

#include <cstdint>
#include <string>
#include <vector>

// Largest bitmap we decode, in pixels.
constexpr int64_t max_swf_bitmap_pixels = int64_t{1} << 24;

enum class swf_bitmap_format : uint8_t { jpeg, lossless, unsupported };

struct swf_bitmap {
    swf_bitmap_format format = swf_bitmap_format::unsupported;
    int32_t width = 0;
    int32_t height = 0;
    // JPEG: one complete JPEG stream (tables merged, stray start/end markers removed), and the
    // zlib-compressed alpha plane (empty: opaque).
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> alpha;
    // Lossless: 3 colour-mapped, 4 15-bit, 5 32-bit; with_alpha for DefineBitsLossless2.
    uint8_t lossless_format = 0;
    bool with_alpha = false;
    uint16_t colormap_size = 0;
    std::vector<uint8_t> zlib_pixels;
    // Why an unsupported bitmap is not shown.
    std::string note;
};

// Straight (not premultiplied) RGBA pixels, top row first.
struct swf_image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Reads a bitmap tag after its character id. `tables` is the content of the movie's JPEGTables
// tag (DefineBits only; may be empty). Throws swf_format_error.
swf_bitmap parse_swf_bitmap(uint16_t tag_code, swf_reader& in, const std::vector<uint8_t>& tables);
// Decodes the pixels; throws swf_format_error when the data are damaged.
swf_image decode_swf_bitmap(const swf_bitmap& bitmap);

// One JPEG stream from the tables part and the image part of SWF JPEG data: both may carry
// their own start and end markers (and SWF writers put an extra end/start pair in front).
// Throws swf_format_error when the marker structure is broken.
std::vector<uint8_t> merge_swf_jpeg(const uint8_t* tables, size_t tables_size, const uint8_t* data, size_t size);
