#pragma once
// Memory for the few large buffers a batch job fills frame after frame (decoded pictures, pixel
// rows, compressed frames). The C library would hand such buffers out as fresh mappings whose
// every 4 KiB page faults on its first use; on a virtual machine each of those faults costs as
// much as copying several pages. These are mapped from the system one by one, start at a 2 MiB
// boundary and are marked for transparent huge pages, so that where the kernel has them a buffer
// faults once per 2 MiB. Where it has none they behave as ordinary mappings. Fresh memory reads
// as zeros.

#include <cstddef>
#include <cstdint>

namespace platform {

// The length a request of `bytes` occupies: a multiple of 2 MiB from 512 KiB on, of 4 KiB below.
size_t large_page_length(size_t bytes);

// At least `bytes` of zeroed memory, at a 2 MiB boundary from 512 KiB on; null for 0 bytes or
// when the system refuses. Returned with unmap_large_pages and the same `bytes`.
void* map_large_pages(size_t bytes);
void unmap_large_pages(void* memory, size_t bytes);

// One such buffer, owned.
class large_page_buffer {
public:
    large_page_buffer() = default;
    // Throws std::bad_alloc when the system refuses.
    explicit large_page_buffer(size_t bytes);
    ~large_page_buffer();
    large_page_buffer(large_page_buffer&& other) noexcept;
    large_page_buffer& operator=(large_page_buffer&& other) noexcept;
    large_page_buffer(const large_page_buffer&) = delete;
    large_page_buffer& operator=(const large_page_buffer&) = delete;

    uint8_t* data() const { return memory; }
    size_t size() const { return length; }

private:
    uint8_t* memory = nullptr;
    size_t length = 0;
};

}  // namespace platform
