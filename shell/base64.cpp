/*
 * Converts bytes to base64 text and back, with one table for each direction, the second computed
 * from the first at compile time. Encoding pads its output; decoding also takes text with the pad
 * shortened or left out, and checks the whole text before it produces a byte.
 */
#include "shell/base64.h"

#include <array>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each character in the alphabet, -1 for characters outside it.
constexpr std::array<signed char, 256> make_values()
{
    std::array<signed char, 256> values{};
    for (auto& v : values) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    }
    return values;
}

constexpr std::array<signed char, 256> values = make_values();

// The cast matters where char is signed: a byte above 127 would otherwise be a negative index.
int value_of(char c)
{
    return values[static_cast<unsigned char>(c)];
}

}  // namespace

std::string base64_encode(const unsigned char* data, size_t n)
{
    std::string text;
    if (!data || n == 0) {
        return text;
    }
    // Four characters for each started group of three bytes: 4 bytes need 8.
    text.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        // Three bytes are cut into four 6-bit indexes: "Man" (77, 97, 110) gives 19, 22, 5, 46,
        // which is "TWFu".
        text += alphabet[b0 >> 2];
        text += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        text += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        text += alphabet[b2 & 63];
    }
    const size_t rest = n - i;
    if (rest > 0) {
        const unsigned b0 = data[i];
        // The missing byte counts as zero bits: "M" alone gives 19 and 16, so "TQ==".
        const unsigned b1 = rest > 1 ? data[i + 1] : 0;
        text += alphabet[b0 >> 2];
        text += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        text += rest > 1 ? alphabet[(b1 & 15) << 2] : '=';
        text += '=';
    }
    return text;
}

bool base64_decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    // Split off the pad: at most two "=" at the very end, and nothing but "=" after the first one.
    size_t data_length = text.size();
    while (data_length > 0 && text[data_length - 1] == '=') {
        --data_length;
    }
    const size_t pad = text.size() - data_length;
    const size_t last_group = data_length % 4;
    // One leftover character holds 6 bits, too few for a byte.
    if (last_group == 1 || pad > 2) {
        return false;
    }
    // "TQ", "TQ=" and "TQ==" pass; "TWFu=" has nothing to pad, and "TWE==" would make a group of
    // five.
    if (pad > 0 && (last_group == 0 || last_group + pad > 4)) {
        return false;
    }
    for (size_t i = 0; i < data_length; ++i) {
        // This also refuses a "=" before the end, and lets the loop below use the values
        // unchecked.
        if (value_of(text[i]) < 0) {
            return false;
        }
    }

    std::string out;
    out.reserve(data_length / 4 * 3 + 2);
    for (size_t i = 0; i < data_length; i += 4) {
        const size_t left = data_length - i;
        const int v0 = value_of(text[i]);
        // In range because a last group of one was refused above.
        const int v1 = value_of(text[i + 1]);
        // Two characters yield one byte, three yield two; leftover low bits are dropped.
        out += static_cast<char>(((v0 << 2) | ((v1 >> 4) & 3)) & 0xff);
        if (left > 2) {
            const int v2 = value_of(text[i + 2]);
            out += static_cast<char>((((v1 & 15) << 4) | ((v2 >> 2) & 15)) & 0xff);
            if (left > 3) {
                const int v3 = value_of(text[i + 3]);
                out += static_cast<char>((((v2 & 3) << 6) | v3) & 0xff);
            }
        }
    }
    bytes.swap(out);
    return true;
}
