// The SWF engine under a bounded, deterministic mangling of the test movies: changed, inserted,
// removed bytes and cut files. Nothing may crash or read outside its buffer (the test programs
// run under AddressSanitizer); damaged files are refused, and enough of the mangled files still
// load for the mangling to reach past the header into tags, shapes, bitmaps and timelines.
#include "tests/media/swf_fuzz_target.h"
#include "tests/media/swf_test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A small deterministic generator (64-bit LCG), so every run mangles the same way.
class mangler {
public:
    explicit mangler(uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    size_t below(size_t bound) { return bound == 0 ? 0 : next() % bound; }

    std::vector<uint8_t> mangle(std::vector<uint8_t> bytes)
    {
        const int edits = 1 + int(below(4));
        for (int i = 0; i < edits && !bytes.empty(); ++i) {
            const size_t at = below(bytes.size());
            switch (below(6)) {
            case 0:
            case 1:
                bytes[at] = static_cast<uint8_t>(next());
                break;
            case 2:
                bytes[at] = below(2) ? 0xFF : 0x00;
                break;
            case 3:
                bytes[at] ^= static_cast<uint8_t>(1u << below(8));
                break;
            case 4:
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(next()));
                break;
            default:
                bytes.resize(at);
                break;
            }
        }
        return bytes;
    }

private:
    uint64_t state;
};

TEST(swf_fuzz, mangled_movies_are_refused_or_played_never_crash)
{
    const swf_test_files& files = swf_test_files::get();
    if (!files.ok) {
        GTEST_SKIP() << files.reason;
    }
    const char* seeds[] = {"square.swf", "square_zlib.swf", "square_lzma.swf", "hole.swf",   "gradient.swf",
                           "frames.swf", "short.swf",       "sprite.swf",      "bitmaps.swf", "mask.swf",
                           "curves.swf", "rate_zero.swf",   "mixed_tags.swf",  "jpeg_tables.swf", "jpeg3.swf"};
    const int rounds = 1500;
    int total = 0;
    int loaded = 0;
    uint64_t seed = 1;
    for (const char* name : seeds) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> original = swf_test_files::read_bytes(files.path(name));
        ASSERT_FALSE(original.empty());
        ASSERT_TRUE(exercise_swf(original.data(), original.size()));
        for (int round = 0; round < rounds; ++round) {
            mangler m(seed++);
            const std::vector<uint8_t> bytes = m.mangle(original);
            // An exact-size copy, so any read past the end is caught.
            std::vector<uint8_t> exact(bytes);
            loaded += exercise_swf(exact.empty() ? nullptr : exact.data(), exact.size());
            ++total;
        }
    }
    // The video: its JPEG frames mangled in place, header intact.
    const std::vector<uint8_t> video = swf_test_files::read_bytes(files.path("video.swf"));
    for (int round = 0; round < 60; ++round) {
        mangler m(seed++);
        std::vector<uint8_t> bytes = video;
        for (int i = 0; i < 8; ++i) {
            bytes[32 + m.below(bytes.size() - 32)] = static_cast<uint8_t>(m.next());
        }
        loaded += exercise_swf(bytes.data(), bytes.size());
        ++total;
    }
    EXPECT_GT(loaded, total / 10) << loaded << " of " << total << " mangled movies loaded";
    std::printf("%d of %d mangled movies loaded\n", loaded, total);
    EXPECT_LT(loaded, total) << "no mangled movie was refused";
}

}  // namespace
