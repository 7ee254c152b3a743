/*
 * Stands in for a movie whose frames come from cache files, so a test can write a chunk, have it
 * loaded and check the outcome. Payloads are computed from the frame number alone, for given media
 * facts, so writing and checking regenerate the same bytes and no reference data is stored. The
 * loading side enters through the overridden methods, which log what they are told under one
 * mutex. Frame data stays outside: slots only point into it, so it must outlive any check that
 * unpacks a slot.
 */
#pragma once
// A frame owner for chunk tests: records what the chunk reader does to its slots, its frame-memory
// total and its loaded ranges, and writes chunk files for it.

#include "media/qel_cache_chunk.h"
#include "media/qel_loadedchunk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Results by name in test failures.
inline void PrintTo(qel_chunk_load_result result, std::ostream* out)
{
    // Indexed by the enum's numeric value, so the order must match the enumerators; a value past
    // the end prints as a question mark.
    static const char* const names[] = {"loaded", "missing", "busy", "unreadable", "removed_empty", "too_large",
                                        "no_memory", "invalid_header", "mismatch", "ended_early", "corrupt",
                                        "removed_truncated", "no_frames"};
    const size_t index = static_cast<size_t>(result);
    *out << (index < sizeof names / sizeof names[0] ? names[index] : "?");
}

class chunk_test_media : public qel_chunk_media {
public:
    struct slot {
        // Borrowed pointer to packed bytes; nothing here frees it.
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        uint32_t format = 0;
    };
    struct range {
        int32_t first = 0;
        int32_t last = 0;
        uint64_t bytes = 0;
    };

    chunk_test_media(std::string cache_folder, int32_t w, int32_t h, uint32_t frames, bool with_alpha = false,
                     bool lossless = false) :
        folder(std::move(cache_folder))
    {
        media_facts.width = w;
        media_facts.height = h;
        media_facts.frame_count = frames;
        media_facts.alpha = with_alpha;
        media_facts.format4 = lossless;
    }

    const void* media_key() const override { return this; }
    std::string chunk_path(int32_t first_frame) const override { return cache_chunk_file_path(folder, first_frame); }
    qel_chunk_media_facts facts() const override
    {
        std::lock_guard<std::mutex> guard(lock);
        return media_facts;
    }
    // Changing format4 here also changes what payload_size and payload return from then on. The
    // counter goes up on every call, even when the values stay the same.
    void adopt_chunk_values(bool format4, float ms) override
    {
        std::lock_guard<std::mutex> guard(lock);
        media_facts.format4 = format4;
        ms_per_frame = ms;
        ++adopted;
    }
    void attach_chunk_frame(int32_t frame, const uint8_t* data, uint64_t size, uint32_t format) override
    {
        std::lock_guard<std::mutex> guard(lock);
        slots[frame] = slot{data, size, format};
    }
    void detach_chunk_frame(int32_t frame, const uint8_t* begin, const uint8_t* end) override
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = slots.find(frame);
        // The slot is cleared only if it still points into the given memory, both bounds included.
        // A frame attached again from another block therefore survives the release of the old one.
        if (it != slots.end() && it->second.data >= begin && it->second.data <= end) {
            slots.erase(it);
        }
    }
    void add_frame_memory(int64_t bytes) override { frame_memory += bytes; }
    void report_loaded_range(int32_t first, int32_t last, uint64_t bytes) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ranges.push_back(range{first, last, bytes});
    }

    // Bytes of one frame's payload: DXT1 or DXT5 blocks, or 32-bit pixels for lossless media.
    uint64_t payload_size() const
    {
        if (media_facts.format4) {
            return static_cast<uint64_t>(media_facts.width) * media_facts.height * 4;
        }
        // Block counts round up: 5 x 5 pixels give 2 x 2 blocks, so 32 bytes without alpha and 64
        // with it, against 100 bytes when lossless. No lock is taken, because slot_holds_frame
        // gets here while holding the mutex, which is not recursive.
        const uint64_t blocks = static_cast<uint64_t>((media_facts.width + 3) / 4) * ((media_facts.height + 3) / 4);
        return blocks * (media_facts.alpha ? 16 : 8);
    }

    // A frame's payload: even frames compress well, odd frames are noise.
    std::vector<uint8_t> payload(int32_t frame) const
    {
        std::vector<uint8_t> bytes(payload_size());
        // Seeding by frame number makes the noise repeatable and different from frame to frame.
        std::mt19937 random(static_cast<uint32_t>(frame) * 7919u + 1u);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Even frames are runs of 16 equal bytes: frame 2 starts with sixteen 2s, then sixteen
            // 3s, wrapping after 255.
            bytes[i] = frame % 2 == 0 ? static_cast<uint8_t>(frame + i / 16) : static_cast<uint8_t>(random());
        }
        return bytes;
    }

    // The header this media's chunk holding `frame` gets.
    qel_cache_chunk_header header_for(int32_t frame, float ms = 40.0f) const
    {
        qel_chunk_header_values values;
        values.width = media_facts.width;
        values.height = media_facts.height;
        values.ms_per_frame = ms;
        values.media_frames = media_facts.frame_count;
        values.frame = frame;
        values.format4 = media_facts.format4;
        values.alpha = media_facts.alpha;
        values.source_name = "show.avi";
        values.created = static_cast<int32_t>(local_time_seconds());
        return make_chunk_header(values);
    }

    // Writes the chunk holding `frame` with `records` records (-1: as many as the header counts).
    std::string write_chunk(int32_t frame, int records = -1, const qel_cache_chunk_header* header = nullptr) const
    {
        // A given header replaces only the header: path and payloads still follow the frame and
        // this media's own facts, which lets a test write a file that disagrees with its header.
        const qel_cache_chunk_header used = header ? *header : header_for(frame);
        const int32_t first = chunk_first_frame(frame);
        const int count = records < 0 ? used.frames : records;
        qel_cache_chunk_writer writer;
        const std::string path = chunk_path(first);
        EXPECT_TRUE(writer.open(path, used)) << writer.error();
        for (int i = 0; i < count; ++i) {
            const std::vector<uint8_t> raw = payload(first + i);
            // Noise can grow when packed, so the buffer has headroom: 1000 raw bytes get 1126.
            std::vector<uint8_t> packed(raw.size() + raw.size() / 16 + 64);
            const uint64_t length = lzf_pack(raw.data(), raw.size(), packed.data(), packed.size());
            EXPECT_GT(length, 0u);
            EXPECT_TRUE(writer.append_record(packed.data(), length)) << writer.error();
        }
        EXPECT_TRUE(writer.commit()) << writer.error();
        return path;
    }

    // True when the frame's slot holds chunk data that unpacks to the frame's payload.
    bool slot_holds_frame(int32_t frame) const
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = slots.find(frame);
        if (it == slots.end()) {
            return false;
        }
        const std::vector<uint8_t> expected = payload(frame);
        std::vector<uint8_t> unpacked(expected.size());
        // The length is compared first, so a short or failed unpack counts as a mismatch.
        return lzf_unpack(it->second.data, it->second.size, unpacked.data(), unpacked.size()) == expected.size() &&
               unpacked == expected;
    }

    size_t slot_count() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return slots.size();
    }

    std::string folder;
    qel_chunk_media_facts media_facts;
    float ms_per_frame = 0.0f;
    int adopted = 0;
    mutable std::mutex lock;
    std::map<int32_t, slot> slots;
    // Atomic because add_frame_memory changes it without the mutex.
    std::atomic<int64_t> frame_memory{0};
    std::vector<range> ranges;
};
