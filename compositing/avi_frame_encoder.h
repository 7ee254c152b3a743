#pragma once
// Compression of recorded frames for AVI files through FFmpeg's encoders. A frame comes as a
// bottom-up 24-bit picture: height rows, the bottom row first, each row width pixels of blue,
// green, red, padded to a multiple of 4 bytes. The encoder gives back one AVI chunk per frame:
// the frame itself for uncompressed recordings, a JPEG picture for Motion JPEG, an FFV1 frame
// (lossless) for FFV1.

#include "compositing/avi_riff_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class avi_codec { uncompressed, mjpeg, ffv1 };

struct avi_codec_entry {
    avi_codec codec;
    const char* name;  // as the codec choice shows it
};

// The codecs a recording can use, in the order the codec choice lists them.
const std::vector<avi_codec_entry>& avi_codecs();

// The 40-byte bitmap header that describes frames in AVI files.
struct bitmap_info_header {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: rows bottom-up
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;  // 0: uncompressed RGB, else the codec's four-character code
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;

    // The header as the file stores it (little-endian).
    std::vector<uint8_t> bytes() const;
};
static_assert(sizeof(bitmap_info_header) == 40, "the bitmap header has 40 bytes");

// Bytes of one row of a 24-bit bottom-up picture: width x 3 rounded up to a multiple of 4.
uint32_t dib_stride(uint32_t width);
// The header of uncompressed 24-bit bottom-up frames of that size.
bitmap_info_header make_dib_format(uint32_t width, uint32_t height);

class avi_frame_encoder {
public:
    avi_frame_encoder();
    ~avi_frame_encoder();
    avi_frame_encoder(const avi_frame_encoder&) = delete;
    avi_frame_encoder& operator=(const avi_frame_encoder&) = delete;

    // Prepares the codec for frames of that size and rate. False with a reason when the codec
    // cannot be used.
    bool open(avi_codec codec, uint32_t width, uint32_t height, uint32_t frame_rate, std::string& error);
    // The stream format of the file the frames go to.
    const avi_stream_format& stream_format() const { return format; }
    // Encodes one frame of height x dib_stride(width) bytes. The chunk stays valid until the next
    // call. False with a reason when the encoder fails.
    bool encode(const uint8_t* frame, const uint8_t*& chunk, size_t& chunk_size, bool& keyframe, std::string& error);
    void close();

private:
    struct codec_state;
    std::unique_ptr<codec_state> state;
    avi_codec kind = avi_codec::uncompressed;
    uint32_t frame_width = 0;
    uint32_t frame_height = 0;
    avi_stream_format format;
};
