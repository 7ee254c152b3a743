#pragma once
// A running 64-bit hash of values, for telling cheaply whether anything of a set of values
// changed since the last time (equal fingerprints: almost surely nothing did). Floats mix by
// their bits, so -0 and 0 differ and a NaN equals itself.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class qel_fingerprint {
public:
    explicit qel_fingerprint(uint64_t seed = 0x51ed270b27d4a3c5ULL) : hash(seed) {}

    qel_fingerprint& add(uint64_t x)
    {
        hash ^= x + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
        return *this;
    }
    qel_fingerprint& add(float x)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        return add(uint64_t{bits});
    }
    qel_fingerprint& add(double x)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        return add(bits);
    }
    qel_fingerprint& add(const std::string& text) { return add(uint64_t{std::hash<std::string>{}(text)}); }
    qel_fingerprint& add(const void* pointer) { return add(uint64_t{reinterpret_cast<uintptr_t>(pointer)}); }
    // The bytes of a block of plain values, eight at a time.
    qel_fingerprint& add_bytes(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (; size >= 8; size -= 8, bytes += 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes, 8);
            add(word);
        }
        uint64_t rest = size;
        std::memcpy(&rest, bytes, size);
        return add(rest ^ uint64_t{size} << 56);
    }

    uint64_t value() const { return hash; }

private:
    uint64_t hash;
};
