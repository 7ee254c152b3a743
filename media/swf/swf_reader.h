#pragma once
// Reading SWF data: little-endian bytes and the bit fields of records (matrices, rectangles,
// shape records). Every read is checked against the bytes left; reading past the end throws
// swf_format_error, so a damaged file can never make the parser read outside its buffer.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

class swf_format_error : public std::runtime_error {
public:
    explicit swf_format_error(const std::string& what) : std::runtime_error(what) {}
};

// The memory a movie's loaded form may take. Loading charges what it keeps (the movie's bytes,
// display-list changes, frames, characters, shapes, bitmap data) as it goes; a charge past the
// budget throws swf_format_error, so a small file that declares much can never make loading take
// more than the budget.
class swf_memory_budget {
public:
    explicit swf_memory_budget(size_t bytes) : total(bytes), left(bytes) {}
    void charge(size_t bytes)
    {
        if (bytes > left) {
            throw swf_format_error("the movie would need more than " + std::to_string(total >> 20) +
                                   " MiB of memory");
        }
        left -= bytes;
    }
    size_t used() const { return total - left; }

private:
    size_t total;
    size_t left;
};

class swf_reader {
public:
    swf_reader() = default;
    swf_reader(const uint8_t* data, size_t size) : data(data), size(size) {}

    size_t position() const { return pos; }
    size_t remaining() const { return size - pos; }
    bool at_end() const { return pos >= size; }
    const uint8_t* here() const { return data + pos; }

    // Byte reads first align to the next whole byte.
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int16_t s16() { return static_cast<int16_t>(u16()); }
    // A zero-terminated text; the terminator is consumed, a missing one is an error.
    std::string text();
    // Skips bytes; more than are left is an error.
    void skip(size_t count);
    // A reader over the next `count` bytes, which this reader skips.
    swf_reader sub(size_t count);
    // Moves to the next whole byte (bit reads leave the position inside a byte).
    void align() { bits_left = 0; }
    // Throws unless `count` bytes are left.
    void need(size_t count, const char* what) const;

    // Unsigned and signed bit fields of 0 to 32 bits, most significant bit first.
    uint32_t ub(unsigned count);
    int32_t sb(unsigned count);
    // A 16.16 fixed-point bit field.
    double fb(unsigned count) { return sb(count) / 65536.0; }

private:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    uint8_t current = 0;
    unsigned bits_left = 0;
};
