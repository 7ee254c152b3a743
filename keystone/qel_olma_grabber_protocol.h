#pragma once
// The matrix server's TCP protocol, without the socket. The grabber is the client.
//
// server -> client, once after the connection is made: 6 bytes, version, matrix width and matrix
//   height, each an unsigned 16-bit integer, most significant byte first.
// client -> server, every frame: the frame time in milliseconds as an unsigned 32-bit integer,
//   most significant byte first, then width x height x 4 bytes: the first width x height x 3 are
//   R, G, B of each grabbed pixel, row after row in grab order, left to right; the last
//   width x height bytes carry no pixel data (we send zeros).
// There is no other framing and no acknowledgement.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct olma_greeting {
    uint16_t version = 0;
    uint16_t matrix_width = 0;
    uint16_t matrix_height = 0;
};

class qel_olma_grabber_protocol {
public:
    static constexpr size_t greeting_size = 6;
    static constexpr size_t stamp_size = 4;

    // Decodes the first 6 bytes; false when fewer arrived.
    static bool decode_greeting(const uint8_t* data, size_t size, olma_greeting& greeting);
    // The log line of a greeting: "Connected to OLMA Server V<version> Matrix <w>x<h> ".
    static std::string greeting_text(const olma_greeting& greeting);

    // Bytes of one frame message: the stamp and width x height x 4; 0 for an empty grab.
    static size_t frame_size(int width, int height);
    // Makes the frame buffer hold one frame of the size with the stamp written and the pixel
    // area zeroed; returns where the grab's bytes go (width x height x 4 bytes, of which the
    // packed R, G, B bytes fill the first width x height x 3). Null for an empty grab.
    static uint8_t* begin_frame(std::vector<uint8_t>& frame, uint32_t time_ms, int width, int height);
    // Clears the bytes after the packed pixels, which a large grab fills with leftovers.
    static void end_frame(std::vector<uint8_t>& frame, int width, int height);
};
