#pragma once
// The SWF container: the 8-byte signature block ("FWS" plain, "CWS" zlib, "ZWS" LZMA), the
// movie header (stage rectangle, frame rate, frame count) and the tag stream that follows.
// Decompression never trusts the declared length for allocation: output grows as data really
// arrives and stops at the declared length or at max_swf_body_bytes.

#include "media/swf/swf_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Largest uncompressed movie we take (and largest file we read).
constexpr size_t max_swf_body_bytes = size_t{512} << 20;

struct swf_header {
    char compression = 'F';  // 'F' none, 'C' zlib, 'Z' LZMA
    uint8_t version = 0;
    uint32_t file_length = 0;
    swf_rect frame_size;
    // As stored (8.8 fixed point); 0 is possible in damaged or odd files.
    double frame_rate = 0.0;
    uint16_t frame_count = 0;
};

struct swf_file {
    swf_header header;
    // The uncompressed bytes after the signature block; tags start at tags_offset.
    std::vector<uint8_t> body;
    size_t tags_offset = 0;
};

// Decodes a whole SWF file held in memory. Throws swf_format_error with the reason.
swf_file decode_swf_file(const uint8_t* data, size_t size);
// Reads a file into memory; throws swf_format_error when it cannot be read or is too large.
std::vector<uint8_t> read_swf_file_bytes(const std::string& path);

struct swf_tag {
    uint16_t code = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
};

// Walks a tag stream: next() gives one tag after the other and false at the End tag or at the
// end of the data; a tag whose length runs past the data throws swf_format_error.
class swf_tag_stream {
public:
    swf_tag_stream(const uint8_t* data, size_t size) : in(data, size) {}
    bool next(swf_tag& tag);

private:
    swf_reader in;
};

enum swf_tag_code : uint16_t {
    swf_tag_end = 0,
    swf_tag_show_frame = 1,
    swf_tag_define_shape = 2,
    swf_tag_place_object = 4,
    swf_tag_remove_object = 5,
    swf_tag_define_bits = 6,
    swf_tag_jpeg_tables = 8,
    swf_tag_set_background_color = 9,
    swf_tag_do_action = 12,
    swf_tag_define_bits_lossless = 20,
    swf_tag_define_bits_jpeg2 = 21,
    swf_tag_define_shape2 = 22,
    swf_tag_place_object2 = 26,
    swf_tag_remove_object2 = 28,
    swf_tag_define_shape3 = 32,
    swf_tag_define_bits_jpeg3 = 35,
    swf_tag_define_bits_lossless2 = 36,
    swf_tag_define_sprite = 39,
    swf_tag_frame_label = 43,
    swf_tag_place_object3 = 70,
    swf_tag_define_shape4 = 83,
    swf_tag_define_bits_jpeg4 = 90,
};
