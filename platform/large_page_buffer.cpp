/*
 * Maps anonymous memory straight from the system and wraps it in an owner that can be moved but
 * not copied. The mapped length is not stored: unmapping works it out again from the requested
 * byte count, so both calls must be given the same number. Large requests are mapped with room to
 * spare and trimmed to an aligned block, small ones are mapped as they are.
 */
#include "platform/large_page_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace platform {

namespace {

constexpr size_t small_page = size_t(4) << 10;
constexpr size_t huge_page = size_t(2) << 20;
constexpr size_t huge_from = size_t(512) << 10;

size_t round_up(size_t n, size_t unit)
{
    // With a 4096-byte unit, 5000 becomes 8192 and 8192 stays. The sum must not wrap around;
    // map_large_pages caps its byte count before it gets here.
    return (n + unit - 1) / unit * unit;
}

}  // namespace

size_t large_page_length(size_t bytes)
{
    return bytes >= huge_from ? round_up(bytes, huge_page) : round_up(bytes, small_page);
}

void* map_large_pages(size_t bytes)
{
    if (bytes == 0 || bytes > (size_t(1) << 46)) {
        return nullptr;
    }
    const size_t length = large_page_length(bytes);
    // The rounded length decides: 524287 bytes round up to 512 KiB and so take the aligned path,
    // still with a length of 512 KiB.
    if (length < huge_from) {
        void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    // Mapped with a huge page to spare, then cut to the 2 MiB boundary inside.
    const size_t mapped = length + huge_page;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t aligned = round_up(start, huge_page);
    // For a 4 MiB length, 6 MiB are mapped. If they start 1 MiB past a boundary, 1 MiB is cut here
    // and 1 MiB at the end; an aligned start loses only the 2 MiB tail.
    if (aligned > start) {
        munmap(memory, aligned - start);
    }
    const uintptr_t end = start + mapped;
    if (end > aligned + length) {
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    }
    // Advice only: a kernel without transparent huge pages keeps small ones.
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void unmap_large_pages(void* memory, size_t bytes)
{
    if (memory && bytes > 0) {
        munmap(memory, large_page_length(bytes));
    }
}

large_page_buffer::large_page_buffer(size_t bytes) :
    memory(static_cast<uint8_t*>(map_large_pages(bytes))),
    length(memory ? bytes : 0)
{
    // Zero bytes also map to null, but that is a valid empty buffer and does not throw.
    if (!memory && bytes > 0) {
        throw std::bad_alloc();
    }
}

large_page_buffer::~large_page_buffer()
{
    unmap_large_pages(memory, length);
}

large_page_buffer::large_page_buffer(large_page_buffer&& other) noexcept :
    memory(std::exchange(other.memory, nullptr)),
    length(std::exchange(other.length, 0))
{
}

large_page_buffer& large_page_buffer::operator=(large_page_buffer&& other) noexcept
{
    // Without this test a self-move would unmap the memory the object goes on to use.
    if (this != &other) {
        unmap_large_pages(memory, length);
        memory = std::exchange(other.memory, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

}  // namespace platform
