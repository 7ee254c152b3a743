/*
 * Decodes the server's greeting and lays out frame messages in a caller's buffer, holding no state
 * of its own. A frame takes two calls around the caller's pixel write: begin_frame sizes the
 * buffer and hands back the pixel area, end_frame zeroes that area's last quarter. Both need the
 * same width and height, since end_frame leaves a buffer of another size as it is.
 */
#include "keystone/qel_olma_grabber_protocol.h"

#include <cstdio>
#include <cstring>

namespace {
uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
}  // namespace

bool qel_olma_grabber_protocol::decode_greeting(const uint8_t* data, size_t size, olma_greeting& greeting)
{
    if (data == nullptr || size < greeting_size) {
        return false;
    }
    greeting.version = read_u16(data);
    greeting.matrix_width = read_u16(data + 2);
    greeting.matrix_height = read_u16(data + 4);
    return true;
}

std::string qel_olma_grabber_protocol::greeting_text(const olma_greeting& greeting)
{
    char text[96];
    std::snprintf(text, sizeof text, "Connected to OLMA Server V%i Matrix %ix%i ", int(greeting.version),
                  int(greeting.matrix_width), int(greeting.matrix_height));
    return text;
}

size_t qel_olma_grabber_protocol::frame_size(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    return stamp_size + size_t(width) * size_t(height) * 4;
}

uint8_t* qel_olma_grabber_protocol::begin_frame(std::vector<uint8_t>& frame, uint32_t time_ms, int width, int height)
{
    const size_t size = frame_size(width, height);
    if (size == 0) {
        frame.clear();
        return nullptr;
    }
    // assign also overwrites what a reused buffer still held.
    frame.assign(size, 0);
    frame[0] = uint8_t(time_ms >> 24);
    frame[1] = uint8_t(time_ms >> 16);
    frame[2] = uint8_t(time_ms >> 8);
    frame[3] = uint8_t(time_ms);
    return frame.data() + stamp_size;
}

void qel_olma_grabber_protocol::end_frame(std::vector<uint8_t>& frame, int width, int height)
{
    const size_t size = frame_size(width, height);
    if (size == 0 || frame.size() != size) {
        return;
    }
    // For 2 x 2 pixels the frame has 20 bytes: packed is 12, so bytes 16 to 19 are cleared.
    const size_t packed = size_t(width) * size_t(height) * 3;
    std::memset(frame.data() + stamp_size + packed, 0, size - stamp_size - packed);
}
