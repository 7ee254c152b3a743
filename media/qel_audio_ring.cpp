/*
 * Moves bytes between a writing and a reading thread without a lock: each side advances its own
 * index and loads the other's to learn how much room or data it has.
 */
#include "media/qel_audio_ring.h"

#include <algorithm>
#include <cstring>

qel_audio_ring::qel_audio_ring(size_t size)
{
    size_t rounded = 2;
    while (rounded < size) {
        rounded <<= 1;
    }
    data.assign(rounded, 0);
    // A size of 1000 gives 1024 bytes, small_mask 1023 and big_mask 2047; small_mask turns an
    // index into a position.
    small_mask = rounded - 1;
    big_mask = 2 * rounded - 1;
}

size_t qel_audio_ring::read_available() const
{
    return (write_index.load(std::memory_order_acquire) - read_index.load(std::memory_order_relaxed)) & big_mask;
}

size_t qel_audio_ring::write_available() const
{
    // The mask keeps the difference right across the wrap: write index 10 and read index 2040 in a
    // 1024-byte ring give 18 used bytes.
    const size_t used =
        (write_index.load(std::memory_order_relaxed) - read_index.load(std::memory_order_acquire)) & big_mask;
    return data.size() - used;
}

size_t qel_audio_ring::write(const void* bytes_in, size_t bytes)
{
    const size_t count = std::min(bytes, write_available());
    if (count == 0) {
        return 0;
    }
    const size_t index = write_index.load(std::memory_order_relaxed);
    const size_t start = index & small_mask;
    const size_t first = std::min(count, data.size() - start);
    const uint8_t* source = static_cast<const uint8_t*>(bytes_in);
    std::memcpy(data.data() + start, source, first);
    // The rest goes to the front: 100 bytes at position 1000 of 1024 split into 24 and 76.
    std::memcpy(data.data(), source + first, count - first);
    write_index.store((index + count) & big_mask, std::memory_order_release);
    return count;
}

size_t qel_audio_ring::read(void* bytes_out, size_t bytes)
{
    const size_t count = std::min(bytes, read_available());
    if (count == 0) {
        return 0;
    }
    const size_t index = read_index.load(std::memory_order_relaxed);
    const size_t start = index & small_mask;
    const size_t first = std::min(count, data.size() - start);
    uint8_t* target = static_cast<uint8_t*>(bytes_out);
    std::memcpy(target, data.data() + start, first);
    std::memcpy(target + first, data.data(), count - first);
    // Stored after the copy, so the producer cannot overwrite bytes still being read.
    read_index.store((index + count) & big_mask, std::memory_order_release);
    return count;
}
