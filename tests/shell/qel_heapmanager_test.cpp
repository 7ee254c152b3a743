/*
 * Checks a block cache that serves memory in whole 4096-byte pages and keeps freed blocks on lists
 * by size. A block goes from cachemalloc to its holder, back through cachefree onto a list, and
 * then to a new holder, or away through purge_unused or the manager's destructor. Block age
 * follows the global frame_time, so the tests set it before the allocation it should stamp. The
 * destructor leaves held blocks alone, so whoever holds one must still give it back or free it.
 */
#include "shell/qel_heapmanager.h"

#include "shell/frame_values.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class HeapManagerTest : public ::testing::Test {
protected:
    void SetUp() override { frame_time = 1000; }
    qel_heapmanager heap;
};

TEST_F(HeapManagerTest, RequestsAreServedInWholeAlignedPages)
{
    const struct {
        size_t asked;
        size_t served;
    } cases[] = {{0, 4096}, {1, 4096}, {4096, 4096}, {4097, 8192}, {3 * 4096 + 17, 4 * 4096}};
    // The order of the cases matters because freed blocks are reused: with 4097 first, its
    // 8192-byte block would serve the following 4096-byte request in place of a block of the
    // expected size.
    for (const auto& c : cases) {
        void* block = heap.cachemalloc(c.asked);
        ASSERT_NE(block, nullptr) << c.asked;
        EXPECT_EQ(heap.block_size(block), c.served) << c.asked;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << c.asked;
        std::memset(block, 0xab, c.served);  // the whole rounded size is usable
        EXPECT_TRUE(heap.cachefree(block));
    }
    // Rounding SIZE_MAX up to a page would wrap around, so rounded_size answers 0 and cachemalloc
    // has to refuse with null.
    EXPECT_EQ(qel_heapmanager::rounded_size(SIZE_MAX), 0u);
    EXPECT_EQ(heap.cachemalloc(SIZE_MAX), nullptr);
}

TEST_F(HeapManagerTest, ReusesTheSmallestFittingListUpToTwiceTheSize)
{
    // A block at most twice the rounded size is reused.
    void* b8192 = heap.cachemalloc(8192);
    heap.cachefree(b8192);
    EXPECT_EQ(heap.cachemalloc(4096), b8192);

    // A block more than twice the size stays; a new block is made.
    void* b16384 = heap.cachemalloc(16384);
    heap.cachefree(b16384);
    void* fresh = heap.cachemalloc(4096);
    EXPECT_NE(fresh, b16384);
    EXPECT_EQ(heap.block_size(fresh), 4096u);
    EXPECT_EQ(heap.free_block_count(16384), 1u);

    // Empty lists are passed over: the 8192 list is empty now, 12288 holds one block.
    void* b12288 = heap.cachemalloc(12288);
    heap.cachefree(b12288);
    EXPECT_EQ(heap.cachemalloc(5000), b12288);

    // The first non-empty list is too large (20480 > 2 x 8192): a new 8192-byte block.
    void* b20480 = heap.cachemalloc(20480);
    heap.cachefree(b20480);
    // 5000 rounds to 8192, which allows reuse up to 16384 bytes. b12288 must still be held here:
    // if it were free, it would be within that limit and no new block would be made.
    void* b8192_new = heap.cachemalloc(5000);
    EXPECT_NE(b8192_new, b20480);
    EXPECT_EQ(heap.block_size(b8192_new), 8192u);

    for (void* block : {b8192, fresh, b12288, b8192_new}) {
        EXPECT_TRUE(heap.cachefree(block));
    }
}

TEST_F(HeapManagerTest, BlocksOfOneSizeComeBackLastInFirstOut)
{
    void* a = heap.cachemalloc(4096);
    void* b = heap.cachemalloc(4096);
    heap.cachefree(a);
    heap.cachefree(b);
    EXPECT_EQ(heap.cachemalloc(4096), b);
    EXPECT_EQ(heap.cachemalloc(4096), a);
    heap.cachefree(a);
    heap.cachefree(b);
}

TEST_F(HeapManagerTest, PurgeReleasesOnlyFreeBlocksOlderThanTheAge)
{
    frame_time = 6999;
    void* old_block = heap.cachemalloc(4096);
    frame_time = 7000;
    void* boundary_block = heap.cachemalloc(4096);
    frame_time = 5000;
    void* in_use = heap.cachemalloc(4096);
    heap.cachefree(old_block);
    heap.cachefree(boundary_block);

    frame_time = 10000;
    // The ages are now 10000 - 6999 = 3001, then 3000, then 5000. The first is over the limit and
    // goes, the second just meets it and stays, and the third is older but held. Age counts from
    // the allocation: both free blocks were handed back at frame time 5000, yet one survives.
    heap.purge_unused(3000);

    EXPECT_EQ(heap.block_size(old_block), 0u);
    EXPECT_EQ(heap.block_size(boundary_block), 4096u);
    EXPECT_EQ(heap.block_size(in_use), 4096u);
    EXPECT_EQ(heap.free_block_count(4096), 1u);
    EXPECT_EQ(heap.cachemalloc(4096), boundary_block);
    heap.cachefree(boundary_block);
    heap.cachefree(in_use);
}

TEST_F(HeapManagerTest, RefusesBlocksNotHandedOut)
{
    void* block = heap.cachemalloc(4096);
    ASSERT_TRUE(heap.cachefree(block));
    int on_stack = 0;
    void* stranger = &on_stack;
    char* large = static_cast<char*>(heap.cachemalloc(8192));
    void* interior = large + 64;
    // These are a block already free, an address from elsewhere, and one inside a held block. The
    // last keeps the 64-byte alignment, so alignment alone cannot expose it.
    for (void* wrong : {block, stranger, interior}) {
        EXPECT_FALSE(heap.cachefree(wrong));
    }
    EXPECT_TRUE(heap.cachefree(nullptr));
    // A refused block did not land on a free list a second time: it is handed out once only.
    EXPECT_EQ(heap.free_block_count(4096), 1u);
    EXPECT_EQ(heap.cachemalloc(4096), block);
    void* next = heap.cachemalloc(4096);
    EXPECT_NE(next, block);
    EXPECT_EQ(heap.block_count(), 3u);
    EXPECT_EQ(heap.free_block_count(8192), 0u);
    for (void* held : {block, next, static_cast<void*>(large)}) {
        EXPECT_TRUE(heap.cachefree(held));
    }
}

// Under the sanitizer build a free block left behind by the destructor shows as a leak.
TEST(HeapManagerLifetime, DestructionReleasesFreeBlocksButNotBlocksInUse)
{
    frame_time = 500;
    void* in_use = nullptr;
    {
        qel_heapmanager heap;
        heap.cachefree(heap.cachemalloc(4096));  // allocated at the current frame time
        frame_time = 400;
        heap.cachefree(heap.cachemalloc(8192));
        in_use = heap.cachemalloc(4096);
        ASSERT_NE(in_use, nullptr);
    }
    std::memset(in_use, 0, 4096);  // still the holder's
    // The manager is gone, so the holder frees the block directly. This requires blocks to come
    // from an allocator whose memory std::free accepts.
    std::free(in_use);
}

TEST(HeapManagerLifetime, SingletonReferencesShareOneManager)
{
    singleton_ref<qel_heapmanager> first;
    void* block = first->cachemalloc(4096);
    {
        singleton_ref<qel_heapmanager> second;
        EXPECT_EQ(first.get(), second.get());
        EXPECT_TRUE(second->cachefree(block));
    }
    EXPECT_EQ(first->free_block_count(4096), 1u);
}

TEST(HeapManagerThreads, ABlockIsNeverHandedToTwoHoldersAtOnce)
{
    qel_heapmanager heap;
    std::atomic<int> clashes{0};
    std::vector<std::thread> workers;
    for (int id = 1; id <= 4; ++id) {
        workers.emplace_back([&, id] {
            for (int round = 0; round < 2000; ++round) {
                const size_t size = 4096u * static_cast<size_t>(1 + (round + id) % 3);
                auto* block = static_cast<volatile int*>(heap.cachemalloc(size));
                block[0] = id;
                // Yielding between the write and the check gives a second holder of the same block
                // time to overwrite the id, and volatile makes the check read memory again.
                std::this_thread::yield();
                if (block[0] != id) {
                    ++clashes;
                }
                heap.cachefree(const_cast<int*>(block));
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(clashes.load(), 0);
}

}  // namespace
