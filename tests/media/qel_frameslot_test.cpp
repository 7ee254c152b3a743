// Frame slots: storing, attaching chunk data, copying out, and the frame-memory total they keep.
#include <GL/glew.h>

#include "media/qel_frameslot.h"

#include "media/qel_cached_media.h"
#include "shell/qel_heapmanager.h"

#include <gtest/gtest.h>
#include <liblzf/lzf.h>

#include <memory>
#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Checks that frame slots keep the global byte total and frame count right while frames are
// stored, replaced by chunk data, copied out and freed by the budget. A slot either owns a block
// from the heap manager, which counts, or points into a chunk owned by someone else, which does
// not. This media class does no loading; its type id is what the budget test varies. The last test
// repeats the accounting with several threads storing while another frees.
class slot_media : public qel_cached_media {
public:
    explicit slot_media(int type = media_type_avi) { type_id = type; }
    int get_type_id() override { return type_id; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
    void upload_frame(int&, qel_ptr<qel_media_clip>, int) override {}
};

// The values wrap at 256: starting from 1, element 255 is 0. Different starting values make two
// buffers of the same size distinguishable.
std::vector<uint8_t> bytes(size_t count, uint8_t first)
{
    std::vector<uint8_t> result(count);
    std::iota(result.begin(), result.end(), first);
    return result;
}

class frame_slot : public ::testing::Test {
protected:
    // Held for the whole test, so the heap manager outlives the slots, which are locals of the
    // test bodies.
    singleton_ref<qel_heapmanager> heap;
    slot_media media;
    // The total is global, so tests measure growth from here. decoded_frame_count() has no such
    // baseline, so a test must not leave decoded frames behind.
    int64_t total_at_start = frame_memory_total.load();
    int64_t added() const { return frame_memory_total.load() - total_at_start; }
};

TEST_F(frame_slot, same_size_twice_reuses_the_block_and_counts_once)
{
    qel_frameslot slot(&media, 0);
    const auto first = bytes(3000, 1);
    const auto second = bytes(3000, 7);
    slot.store_frame(3000, first.data(), GL_BGR);
    uint8_t* block = slot.data;
    EXPECT_EQ(added(), 3000);
    EXPECT_EQ(decoded_frame_count(), 1u);
    slot.store_frame(3000, second.data(), GL_BGR);
    EXPECT_EQ(slot.data, block);
    EXPECT_EQ(added(), 3000);
    EXPECT_EQ(std::vector<uint8_t>(slot.data, slot.data + 3000), second);

    slot.store_frame(5000, bytes(5000, 0).data(), GL_BGRA);
    // The total is 5000 and not 8000, because the 3000-byte block was given back; the next line
    // finds it among the free blocks.
    EXPECT_EQ(added(), 5000);
    EXPECT_EQ(heap->free_block_count(qel_heapmanager::rounded_size(3000)), 1u);
    EXPECT_EQ(slot.format, uint32_t(GL_BGRA));

    // Storing zero bytes empties the slot: the block is returned, the pointer cleared and the
    // format reset.
    slot.store_frame(0, nullptr, 0);
    EXPECT_EQ(added(), 0);
    EXPECT_EQ(slot.format, frame_format_empty);
    EXPECT_EQ(slot.data, nullptr);
    EXPECT_EQ(decoded_frame_count(), 0u);
    // The block went back to the heap manager exactly once.
    EXPECT_EQ(heap->free_block_count(qel_heapmanager::rounded_size(5000)), 1u);
}

TEST_F(frame_slot, chunk_data_replaces_a_decoded_frame_and_is_never_written_or_freed)
{
    std::vector<uint8_t> chunk(64, 0xAB);
    {
        qel_frameslot slot(&media, 3);
        slot.store_frame(4096, bytes(4096, 0).data(), GL_BGRA);
        slot.attach_chunk_data(chunk.data(), 64, frame_format_dxt1);
        // The 4096 decoded bytes leave the total and the 64 chunk bytes are not added, since the
        // slot does not own them.
        EXPECT_EQ(added(), 0);
        EXPECT_EQ(decoded_frame_count(), 0u);
        EXPECT_EQ(slot.data, chunk.data());

        // A decoder storing into a slot that still points into a chunk gets a block of its own.
        slot.store_frame(64, bytes(64, 1).data(), GL_BGRA);
        EXPECT_NE(slot.data, chunk.data());
        EXPECT_EQ(chunk, std::vector<uint8_t>(64, 0xAB));
        EXPECT_EQ(added(), 64);

        slot.attach_chunk_data(chunk.data(), 64, frame_format_dxt1);
        EXPECT_EQ(added(), 0);
    }
    // Destroying a slot that points into a chunk leaves the chunk alone.
    EXPECT_EQ(chunk, std::vector<uint8_t>(64, 0xAB));
}

TEST_F(frame_slot, copy_out_copies_decoded_frames_and_unpacks_chunk_frames)
{
    qel_frameslot slot(&media, 0);
    const auto pixels = bytes(48, 10);
    slot.store_frame(48, pixels.data(), GL_BGR);
    std::vector<uint8_t> out(48, 0);
    slot.copy_out(48, out.data());
    EXPECT_EQ(out, pixels);
    // A null destination must be accepted and nothing copied.
    slot.copy_out(48, nullptr);

    const std::vector<uint8_t> frame(256, 0x5A);
    // Twice the input size leaves ample room; lzf_compress returns 0 when the result does not fit,
    // which the assertion below catches.
    std::vector<uint8_t> packed(512);
    const unsigned packed_size = lzf_compress(frame.data(), 256, packed.data(), 512);
    ASSERT_GT(packed_size, 0u);
    for (uint32_t format : {frame_format_dxt1, frame_format_dxt5, frame_format_raw_bgra}) {
        slot.attach_chunk_data(packed.data(), static_cast<int32_t>(packed_size), format);
        std::vector<uint8_t> unpacked(256, 0);
        slot.copy_out(256, unpacked.data());
        EXPECT_EQ(unpacked, frame) << std::hex << format;
    }

    // This format is not among those unpacked above, so the destination must keep its ones, even
    // though the packed data is valid.
    slot.attach_chunk_data(packed.data(), static_cast<int32_t>(packed_size), GL_LUMINANCE);
    std::vector<uint8_t> untouched(256, 1);
    slot.copy_out(256, untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(256, 1));
}

TEST_F(frame_slot, budget_frees_frames_but_not_those_in_use_nor_live_capture)
{
    slot_media live(media_type_livecapture);
    auto plain_a = std::make_unique<qel_frameslot>(&media, 0);
    auto plain_b = std::make_unique<qel_frameslot>(&media, 1);
    auto busy = std::make_unique<qel_frameslot>(&media, 2);
    auto captured = std::make_unique<qel_frameslot>(&live, 0);
    const auto frame = bytes(1000, 0);
    for (auto* slot : {plain_a.get(), plain_b.get(), busy.get(), captured.get()}) {
        slot->store_frame(1000, frame.data(), GL_BGRA);
    }
    busy->in_use = true;
    EXPECT_EQ(added(), 4000);

    // Enough freed once the total is below the budget.
    free_decoded_frames_over_budget(total_at_start + 3500);
    EXPECT_EQ(added(), 3000);
    EXPECT_EQ(decoded_frame_count(), 3u);

    // With a budget of zero both plain frames go; the 2000 bytes left belong to the busy slot and
    // the live one.
    free_decoded_frames_over_budget(0);
    EXPECT_EQ(added(), 2000);
    EXPECT_EQ(plain_a->format | plain_b->format, frame_format_empty);
    EXPECT_EQ(busy->format, uint32_t(GL_BGRA));
    EXPECT_EQ(captured->format, uint32_t(GL_BGRA));

    // An explicit release works on both, although the budget passed them over.
    busy->release_frame();
    captured->release_frame();
    EXPECT_EQ(added(), 0);
}

TEST_F(frame_slot, the_total_stays_exact_while_decoders_and_the_budget_work_at_once)
{
    constexpr int decoders = 4;
    constexpr int slots_each = 8;
    std::vector<std::unique_ptr<qel_frameslot>> slots;
    for (int i = 0; i < decoders * slots_each; ++i) {
        slots.push_back(std::make_unique<qel_frameslot>(&media, i));
    }
    const auto frame = bytes(20000, 0);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int d = 0; d < decoders; ++d) {
        threads.emplace_back([&, d] {
            for (int round = 0; round < 300; ++round) {
                // Each decoder keeps to its own eight slots, decoder 1 to slots 8 to 15, so
                // decoders never share a slot and compete only with the budget thread and over the
                // shared totals.
                qel_frameslot& slot = *slots[d * slots_each + round % slots_each];
                // Sizes run from 4000 to 20000, the length of the source buffer. Every seventh
                // round stores nothing. As 5, 7 and 8 share no factor, 280 of the 300 rounds
                // already bring each slot every mix of size and emptying.
                const int32_t size = 4000 + 4000 * (round % 5);
                slot.store_frame(round % 7 == 6 ? 0 : size, frame.data(), GL_BGRA);
            }
        });
    }
    std::thread budget([&] {
        while (!done) {
            // All 32 slots at 20000 bytes would hold 640000, far above this limit, so there can be
            // plenty to free while the decoders store.
            free_decoded_frames_over_budget(total_at_start + 100000);
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    // Set only after the decoders have ended, so the budget thread runs alongside them to the last
    // round.
    done = true;
    budget.join();

    // Recounted from the slots themselves once all threads have ended; a lost or doubled update
    // would make the running total differ from this sum.
    int64_t held = 0;
    for (const auto& slot : slots) {
        held += slot->format == frame_format_empty ? 0 : slot->size;
    }
    EXPECT_EQ(added(), held);
    EXPECT_EQ(decoded_frame_count(), size_t(std::count_if(slots.begin(), slots.end(), [](const auto& slot) {
                                          return slot->format != frame_format_empty;
                                      })));
    for (const auto& slot : slots) {
        slot->release_frame();
    }
    EXPECT_EQ(added(), 0);
}

}  // namespace
