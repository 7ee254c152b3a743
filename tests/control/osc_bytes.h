#pragma once
// OSC packets written byte by byte for tests, so fixtures say exactly what goes over the wire.

#include <cstdint>
#include <cstring>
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

}  // namespace osc_bytes
