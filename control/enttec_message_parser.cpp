/*
 * Frames outgoing data as widget messages and cuts incoming bytes back into messages. The parser
 * keeps unfinished bytes between feeds, and feed calls next until no whole message is left.
 */
#include "control/enttec_message_parser.h"

#include <algorithm>

std::vector<uint8_t> build_enttec_message(uint8_t label, const uint8_t* data, size_t size)
{
    size = std::min<size_t>(size, 600);
    std::vector<uint8_t> out;
    out.reserve(size + 5);
    out.push_back(enttec_start_byte);
    out.push_back(label);
    // A DMX message of 513 data bytes has length bytes 1 and 2 (2 * 256 + 1) and is 518 bytes
    // long.
    out.push_back(static_cast<uint8_t>(size & 0xFF));
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.insert(out.end(), data, data + size);
    out.push_back(enttec_end_byte);
    return out;
}

bool enttec_message_parser::next(size_t& dropped)
{
    size_t at = 0;
    bool found = false;
    while (true) {
        while (at < buffer.size() && buffer[at] != enttec_start_byte) {
            ++at;
            ++dropped;
        }
        if (buffer.size() - at < 4) {
            break;
        }
        const size_t length = buffer[at + 2] | (static_cast<size_t>(buffer[at + 3]) << 8);
        // Checked before waiting for the data; otherwise a stray start byte could hold up the
        // search for as many as 65535 bytes.
        if (length > enttec_max_data) {
            ++at;
            ++dropped;
            continue;
        }
        if (buffer.size() - at < length + 5) {
            break;
        }
        if (buffer[at + 4 + length] != enttec_end_byte) {
            // The start byte may have been plain data, so only it is given up: a real message may
            // begin within the bytes after it.
            ++at;
            ++dropped;
            continue;
        }
        current.label = buffer[at + 1];
        current.data.assign(buffer.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            buffer.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        at += length + 5;
        found = true;
        break;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    return found;
}

bool enttec_received_levels(const std::vector<uint8_t>& data, const uint8_t*& levels, size_t& count)
{
    if (data.size() < 2 || data[1] != 0) {
        return false;
    }
    // Points into data without copying, so it holds only while data is unchanged.
    levels = data.data() + 2;
    count = std::min<size_t>(data.size() - 2, 512);
    return true;
}
