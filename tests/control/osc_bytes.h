#pragma once
// OSC packets written byte by byte for tests, so fixtures say exactly what goes over the wire.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace osc_bytes {

using bytes = std::vector<char>;

inline bytes operator+(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An OSC string: the text, a zero and zeros up to a multiple of four.
inline bytes str(const std::string& text)
{
    bytes out(text.begin(), text.end());
    out.push_back('\0');
    while (out.size() % 4 != 0) {
        out.push_back('\0');
    }
    return out;
}

inline bytes be32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline bytes float32(float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    return be32(v);
}

// A blob argument's data: its size, its bytes and zeros up to a multiple of four.
inline bytes blob(const bytes& data)
{
    bytes out = be32(static_cast<uint32_t>(data.size())) + data;
    while (out.size() % 4 != 0) {
        out.push_back('\0');
    }
    return out;
}

inline bytes element(const bytes& content)
{
    return be32(static_cast<uint32_t>(content.size())) + content;
}

// A bundle with the time tag (1 is "immediately") holding the elements.
inline bytes bundle(const std::vector<bytes>& contents, uint32_t time_high = 0, uint32_t time_low = 1)
{
    bytes out = str("#bundle") + be32(time_high) + be32(time_low);
    for (const bytes& content : contents) {
        out = out + element(content);
    }
    return out;
}

inline bytes message_f(const std::string& address, float value)
{
    return str(address) + str(",f") + float32(value);
}

// A copy of a packet that ends exactly where an inaccessible page begins: a read one byte past its
// end faults, also inside libraries built without the address sanitizer. One object can take one
// packet after another, each up to the size of the first.
class guarded_packet {
public:
    explicit guarded_packet(const bytes& packet, size_t capacity = 0)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        room = (std::max(packet.size(), capacity) + page - 1) / page * page;
        length = room + page;
        void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("no memory for a guarded packet");
        }
        region = static_cast<char*>(memory);
        mprotect(region + room, page, PROT_NONE);
        assign(packet);
    }
    ~guarded_packet() { munmap(region, length); }
    guarded_packet(const guarded_packet&) = delete;
    guarded_packet& operator=(const guarded_packet&) = delete;

    void assign(const bytes& packet)
    {
        if (packet.size() > room) {
            throw std::length_error("packet larger than the guarded room");
        }
        start = region + room - packet.size();
        if (!packet.empty()) {
            std::memcpy(start, packet.data(), packet.size());
        }
        size = packet.size();
    }
    const char* data() const { return start; }
    const char* end() const { return start + size; }

    size_t size = 0;

private:
    char* region = nullptr;
    char* start = nullptr;
    size_t room = 0;
    size_t length = 0;
};

}  // namespace osc_bytes
