/*
 * Checks which length a request is rounded up to, that the mapped memory is aligned, zeroed and
 * writable over that whole length, and that moving a buffer hands over the same memory.
 */
#include "platform/large_page_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

TEST(LargePageBuffer, LengthsAndAlignment)
{
    const struct {
        size_t bytes;
        size_t length;
    } cases[] = {{1, 4 * KiB}, {4 * KiB + 1, 8 * KiB}, {512 * KiB - 1, 512 * KiB}, {512 * KiB, 2 * MiB}, {2 * MiB, 2 * MiB},
                 {3 * MiB + 5, 4 * MiB}, {8294656 + 256, 8 * MiB}};
    // The unit changes at 512 KiB: 512 KiB - 1 still rounds to 4 KiB pages and gives 512 KiB,
    // while exactly 512 KiB takes a full 2 MiB. Above that, 3 MiB + 5 gives 4 MiB.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_EQ(platform::large_page_length(c.bytes), c.length);
        platform::large_page_buffer buffer(c.bytes);
        ASSERT_NE(buffer.data(), nullptr);
        // size() reports the bytes asked for, not the rounded length.
        EXPECT_EQ(buffer.size(), c.bytes);
        const uintptr_t start = reinterpret_cast<uintptr_t>(buffer.data());
        EXPECT_EQ(start % (c.bytes >= 512 * KiB ? 2 * MiB : 4 * KiB), 0u);
        // Zeros, and writable from the first byte to the last of the length it occupies.
        EXPECT_EQ(buffer.data()[0], 0);
        EXPECT_EQ(buffer.data()[c.length - 1], 0);
        buffer.data()[0] = 1;
        buffer.data()[c.length - 1] = 2;
    }
    EXPECT_EQ(platform::map_large_pages(0), nullptr);
    EXPECT_EQ(platform::map_large_pages(size_t(1) << 62), nullptr);
}

TEST(LargePageBuffer, MovesItsMemory)
{
    platform::large_page_buffer first(3 * MiB);
    uint8_t* memory = first.data();
    memory[5] = 7;
    platform::large_page_buffer second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.data(), memory);
    platform::large_page_buffer third(KiB);
    // The target already owns memory of its own here, so this covers assignment over a filled
    // buffer.
    third = std::move(second);
    EXPECT_EQ(third.data(), memory);
    EXPECT_EQ(third.data()[5], 7);
    EXPECT_EQ(third.size(), 3 * MiB);
}

}  // namespace
