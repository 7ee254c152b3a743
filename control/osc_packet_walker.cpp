#include "control/osc_packet_walker.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr size_t bundle_header_size = 16;  // "#bundle\0" and the time tag

size_t round_up4(size_t n)
{
    return (n + 3) & ~static_cast<size_t>(3);
}

uint32_t read_big_endian(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

// Whether the bytes from `from` up to `to` are all zero, as padding must be. The OSC library finds
// the end of a string by the last byte of each four, not by the first zero: with anything but
// zeros in the padding it would read the following data from another place than we checked.
bool zero_padding(const char* data, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        if (data[i] != '\0') {
            return false;
        }
    }
    return true;
}

// The end of the padded string starting at offset: the offset after its terminating zero, rounded
// up to four. 0 when the string does not end inside the data, its padding does not fit or is not
// all zeros.
size_t padded_string_end(const char* data, size_t size, size_t offset)
{
    if (offset >= size) {
        return 0;
    }
    const void* zero = std::memchr(data + offset, '\0', size - offset);
    if (!zero) {
        return 0;
    }
    const size_t terminator = static_cast<size_t>(static_cast<const char*>(zero) - data);
    const size_t end = round_up4(terminator + 1);
    return end <= size && zero_padding(data, terminator + 1, end) ? end : 0;
}

bool is_bundle(const char* data, size_t size)
{
    return size >= 8 && std::memcmp(data, "#bundle", 8) == 0;
}

// Checks one argument's data against its tag; moves offset past it.
bool check_argument(char tag, const char* data, size_t size, size_t& offset)
{
    switch (tag) {
    case osc::TRUE_TYPE_TAG:
    case osc::FALSE_TYPE_TAG:
    case osc::NIL_TYPE_TAG:
    case osc::INFINITUM_TYPE_TAG:
    case osc::ARRAY_BEGIN_TYPE_TAG:
    case osc::ARRAY_END_TYPE_TAG:
        return true;
    case osc::INT32_TYPE_TAG:
    case osc::FLOAT_TYPE_TAG:
    case osc::CHAR_TYPE_TAG:
    case osc::RGBA_COLOR_TYPE_TAG:
    case osc::MIDI_MESSAGE_TYPE_TAG:
        if (size - offset < 4) {
            return false;
        }
        offset += 4;
        return true;
    case osc::INT64_TYPE_TAG:
    case osc::TIME_TAG_TYPE_TAG:
    case osc::DOUBLE_TYPE_TAG:
        if (size - offset < 8) {
            return false;
        }
        offset += 8;
        return true;
    case osc::STRING_TYPE_TAG:
    case osc::SYMBOL_TYPE_TAG: {
        const size_t end = padded_string_end(data, size, offset);
        if (end == 0) {
            return false;
        }
        offset = end;
        return true;
    }
    case osc::BLOB_TYPE_TAG: {
        if (size - offset < 4) {
            return false;
        }
        const size_t length = read_big_endian(data + offset);
        offset += 4;
        // The library reads blob sizes as signed 32-bit numbers.
        if (length > static_cast<size_t>(INT32_MAX) || round_up4(length) > size - offset ||
            !zero_padding(data, offset + length, offset + round_up4(length))) {
            return false;
        }
        offset += round_up4(length);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

bool osc_packet_walker::is_well_formed_message(const char* data, size_t size)
{
    if (!data || size < 4 || size % 4 != 0 || data[0] != '/') {
        return false;
    }
    const size_t tags = padded_string_end(data, size, 0);
    if (tags == 0) {
        return false;
    }
    if (tags == size) {
        // The address alone: no arguments.
        return true;
    }
    if (data[tags] != ',') {
        return false;
    }
    size_t offset = padded_string_end(data, size, tags);
    if (offset == 0) {
        return false;
    }
    int array_depth = 0;
    for (const char* tag = data + tags + 1; *tag != '\0'; ++tag) {
        if (*tag == osc::ARRAY_BEGIN_TYPE_TAG) {
            ++array_depth;
        } else if (*tag == osc::ARRAY_END_TYPE_TAG && --array_depth < 0) {
            return false;
        }
        if (!check_argument(*tag, data, size, offset)) {
            return false;
        }
    }
    // Nothing may follow the last argument.
    return array_depth == 0 && offset == size;
}

namespace {

bool walk_element(const char* data, size_t size, int depth, const osc_packet_walker::visitor& visit,
                  osc_packet_walker::result& result);

bool walk_bundle(const char* data, size_t size, int depth, const osc_packet_walker::visitor& visit,
                 osc_packet_walker::result& result)
{
    if (depth > osc_packet_walker::max_depth || size < bundle_header_size || size % 4 != 0) {
        return false;
    }
    // The element sizes must add up to the bundle's length before any element is handed on.
    size_t offset = bundle_header_size;
    while (offset < size) {
        if (size - offset < 4) {
            return false;
        }
        const size_t length = read_big_endian(data + offset);
        if (length == 0 || length % 4 != 0 || length > size - offset - 4) {
            return false;
        }
        offset += 4 + length;
    }
    for (offset = bundle_header_size; offset < size;) {
        const size_t length = read_big_endian(data + offset);
        if (!walk_element(data + offset + 4, length, depth, visit, result)) {
            return false;
        }
        offset += 4 + length;
    }
    return true;
}

bool walk_element(const char* data, size_t size, int depth, const osc_packet_walker::visitor& visit,
                  osc_packet_walker::result& result)
{
    if (size > 0 && data[0] == '#') {
        return is_bundle(data, size) && walk_bundle(data, size, depth + 1, visit, result);
    }
    if (!osc_packet_walker::is_well_formed_message(data, size)) {
        return false;
    }
    // The library checks again; it must find nothing to refuse in what passed the checks above.
    std::unique_ptr<osc::ReceivedMessage> message;
    try {
        const osc::ReceivedPacket packet(data, size);
        message = std::make_unique<osc::ReceivedMessage>(packet);
    } catch (const osc::Exception&) {
        return false;
    }
    ++result.messages;
    visit(*message);
    return true;
}

}  // namespace

osc_packet_walker::result osc_packet_walker::walk(const char* data, size_t size, const visitor& visit)
{
    result outcome;
    if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) {
        outcome.malformed = true;
        return outcome;
    }
    outcome.malformed = !walk_element(data, size, 0, visit, outcome);
    return outcome;
}
