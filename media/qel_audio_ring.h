#pragma once
// A byte ring for one producer thread and one consumer thread, of a power-of-two size. The write
// and read indices run over twice the size, so a full ring and an empty ring differ; each side
// publishes its index with release order after moving the bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class qel_audio_ring {
public:
    // Size in bytes, rounded up to a power of two (at least 2); the ring starts empty.
    explicit qel_audio_ring(size_t size);

    size_t size() const { return data.size(); }
    // Producer side.
    size_t write_available() const;
    // Copies up to `bytes` bytes in; returns how many went in.
    size_t write(const void* bytes_in, size_t bytes);
    // Consumer side.
    size_t read_available() const;
    size_t read(void* bytes_out, size_t bytes);

private:
    std::vector<uint8_t> data;
    size_t small_mask;
    size_t big_mask;
    std::atomic<size_t> write_index{0};
    std::atomic<size_t> read_index{0};
};
