/*
 * Walks a block of SWF data in memory with one cursor that serves both whole bytes and bit fields.
 * Byte reads first drop what is left of a partly read byte, check the length through need(), then
 * advance pos. Bit reads take one byte at a time into current and count down bits_left, so
 * consecutive fields can share a byte. A failed check throws swf_format_error, which leaves it to
 * the caller to give up on the record.
 */
#include "media/swf/swf_reader.h"

#include <algorithm>

void swf_reader::need(size_t count, const char* what) const
{
    // pos never passes size, so the subtraction cannot wrap; writing the test as pos + count >
    // size could overflow for a huge count.
    if (count > size - pos) {
        throw swf_format_error(std::string(what) + " runs past the end of its data");
    }
}

uint8_t swf_reader::u8()
{
    align();
    need(1, "a byte");
    return data[pos++];
}

uint16_t swf_reader::u16()
{
    align();
    need(2, "a 16-bit value");
    const uint16_t value = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return value;
}

uint32_t swf_reader::u32()
{
    align();
    need(4, "a 32-bit value");
    const uint32_t value = uint32_t{data[pos]} | (uint32_t{data[pos + 1]} << 8) | (uint32_t{data[pos + 2]} << 16) |
                           (uint32_t{data[pos + 3]} << 24);
    pos += 4;
    return value;
}

std::string swf_reader::text()
{
    align();
    for (size_t end = pos; end < size; ++end) {
        if (data[end] == 0) {
            std::string value(reinterpret_cast<const char*>(data + pos), end - pos);
            pos = end + 1;
            return value;
        }
    }
    throw swf_format_error("a text has no end");
}

void swf_reader::skip(size_t count)
{
    align();
    need(count, "skipped data");
    pos += count;
}

swf_reader swf_reader::sub(size_t count)
{
    // The inner reader points into the same memory without copying, so that buffer must outlive
    // it.
    align();
    need(count, "a nested block");
    swf_reader inner(data + pos, count);
    pos += count;
    return inner;
}

uint32_t swf_reader::ub(unsigned count)
{
    if (count > 32) {
        throw swf_format_error("a bit field is wider than 32 bits");
    }
    uint64_t value = 0;
    for (unsigned taken = 0; taken < count;) {
        if (bits_left == 0) {
            need(1, "a bit field");
            current = data[pos++];
            bits_left = 8;
        }
        // Takes as many bits as both the field and the current byte allow. A 5-bit field met with
        // 3 bits left takes those 3, then the top 2 of the next byte.
        const unsigned step = std::min(count - taken, bits_left);
        const unsigned shift = bits_left - step;
        value = (value << step) | ((current >> shift) & ((1u << step) - 1u));
        bits_left -= step;
        taken += step;
    }
    return static_cast<uint32_t>(value);
}

int32_t swf_reader::sb(unsigned count)
{
    if (count == 0) {
        return 0;
    }
    const uint32_t value = ub(count);
    // A set top bit means a negative number: the 3 bits 110 read as 6, and 6 - 8 gives -2. At 32
    // bits the plain cast below does the same.
    if (count < 32 && (value & (1u << (count - 1)))) {
        return static_cast<int32_t>(static_cast<int64_t>(value) - (int64_t{1} << count));
    }
    return static_cast<int32_t>(value);
}
