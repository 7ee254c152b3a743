// The chunk reader on damaged files: random mutations and truncations of a valid chunk, a fixed
// number of rounds from a fixed seed. Whatever the bytes, the reader must not touch memory outside
// the file's buffer, must only hand out frames whose data lie inside it, must remove files only
// when they are empty or truncated, and must leave nothing behind after unloading.

#include "media/qel_cache_chunk.h"
#include "media/qel_loadedchunk.h"
#include "tests/media/chunk_test_media.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Offsets of the record fields of a chunk, to aim some mutations at them.
std::vector<size_t> record_offsets(const std::vector<uint8_t>& bytes)
{
    std::vector<size_t> offsets;
    size_t offset = 333;
    while (offset + 4 <= bytes.size()) {
        offsets.push_back(offset);
        offset = get_le32(bytes.data() + offset);
    }
    return offsets;
}

std::vector<uint8_t> mutate(const std::vector<uint8_t>& good, const std::vector<size_t>& records, std::mt19937& random)
{
    std::vector<uint8_t> bytes = good;
    const auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
    const int32_t interesting[] = {0, 1, -1, 4, 50, 51, 331, 332, 333, 337, INT32_MAX, INT32_MIN,
                                   static_cast<int32_t>(good.size()), static_cast<int32_t>(good.size()) - 1,
                                   static_cast<int32_t>(good.size()) + 1};
    const size_t header_fields[] = {0x20, 0x24, 0x2C, 0x30, 0x38, 0x3C, 0x40};
    const int steps = 1 + static_cast<int>(pick(3));
    for (int step = 0; step < steps; ++step) {
        switch (pick(6)) {
        case 0:  // flip a few bytes anywhere
            for (size_t n = 1 + pick(8); n > 0 && !bytes.empty(); --n) {
                bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1 + pick(255));
            }
            break;
        case 1:  // cut the file
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 2:  // a record's next offset becomes something else
            if (!records.empty()) {
                const size_t at = records[pick(records.size())];
                if (at + 4 <= bytes.size()) {
                    const int32_t value = pick(2) ? interesting[pick(std::size(interesting))]
                                                  : static_cast<int32_t>(get_le32(bytes.data() + at) + pick(64) - 32);
                    put_le32(bytes.data() + at, static_cast<uint32_t>(value));
                }
            }
            break;
        case 3:  // a header number becomes something else
        {
            const size_t at = header_fields[pick(std::size(header_fields))];
            if (at + 4 <= bytes.size()) {
                put_le32(bytes.data() + at, static_cast<uint32_t>(interesting[pick(std::size(interesting))]));
            }
            break;
        }
        case 4:  // garbage appended
            for (size_t n = pick(64); n > 0; --n) {
                bytes.push_back(static_cast<uint8_t>(random()));
            }
            break;
        default:  // LZF data scrambled inside a record
            if (!records.empty()) {
                const size_t at = records[pick(records.size())] + 4;
                for (size_t n = 0; n < 16 && at + n < bytes.size(); ++n) {
                    bytes[at + n] = static_cast<uint8_t>(random());
                }
            }
            break;
        }
    }
    return bytes;
}

TEST(CacheChunkFuzz, DamagedChunksNeverCrashTheReader)
{
    wxLogNull quiet;
    temp_folder folder("orvella_chunk_fuzz");
    auto movie = std::make_shared<chunk_test_media>(folder.path(), 12, 8, 50);
    const std::string path = movie->write_chunk(0);
    const std::vector<uint8_t> good = read_file(path);
    const std::vector<size_t> records = record_offsets(good);
    ASSERT_EQ(records.size(), 50u);

    std::mt19937 random(20240613u);
    int loaded = 0;
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::vector<uint8_t> bytes = mutate(good, records, random);
        write_file(path, bytes);
        const qel_chunk_load_result result = load_chunk(movie, static_cast<int32_t>(random() % 50));
        const bool removed = result == qel_chunk_load_result::removed_empty ||
                             result == qel_chunk_load_result::removed_truncated;
        ASSERT_EQ(fs::exists(path), !removed) << "round " << round;

        if (result == qel_chunk_load_result::loaded) {
            ++loaded;
            ASSERT_EQ(loaded_chunk_count(), 1u) << "round " << round;
            const int64_t buffer = movie->frame_memory.load();
            ASSERT_EQ(static_cast<uint64_t>(buffer), bytes.size()) << "round " << round;
            std::vector<uint8_t> unpacked(movie->payload_size());
            std::lock_guard<std::mutex> guard(movie->lock);
            for (const auto& [frame, slot] : movie->slots) {
                ASSERT_GE(frame, 0);
                ASSERT_LT(frame, 50);
                // Bytes within the file: compare with what was written at the same place.
                const uint8_t* base = slot.data - 4;
                const int32_t next = static_cast<int32_t>(get_le32(base));
                const size_t offset = static_cast<size_t>(next) - slot.size - 4;
                ASSERT_LE(offset + 4 + slot.size, bytes.size()) << "round " << round;
                ASSERT_EQ(std::memcmp(base, bytes.data() + offset, slot.size + 4), 0) << "round " << round;
                // Decoding the data never writes past the frame, whatever they hold.
                lzf_unpack(slot.data, slot.size, unpacked.data(), unpacked.size());
            }
        } else {
            ++refused;
            ASSERT_EQ(movie->slot_count(), 0u) << "round " << round;
        }
        clear_loaded_chunks();
        ASSERT_EQ(movie->slot_count(), 0u) << "round " << round;
        ASSERT_EQ(movie->frame_memory.load(), 0) << "round " << round;
        movie->media_facts.format4 = false;
    }
    // Both sides of the reader were exercised.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
