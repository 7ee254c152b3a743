// Mangled and truncated movies: opening them and reading their first pictures and sound ends in
// a result code, never a crash, a hang or a memory fault (the tests run under AddressSanitizer).

#include "media/movie_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Everything a pipeline asks of a reader at the start of a movie.
void exercise(const std::string& path)
{
    movie_reader reader(path);
    if (reader.open() != movie_ok) {
        EXPECT_FALSE(reader.is_open());
        return;
    }
    EXPECT_GT(reader.width(), 0);
    EXPECT_GT(reader.frame_rate().value(), 0.0);
    for (int i = 0; i < 12 && reader.next_frame() == movie_ok; ++i) {
        reader.bgra();
    }
    reader.previous_frame();
    reader.set_position(500);
    if (reader.next_frame() == movie_ok && reader.width() >= 2 && reader.height() >= 2) {
        const int w = reader.width();
        const int h = reader.height();
        std::vector<uint8_t> planes(w * h + 2 * (w * h / 4));
        reader.copy_planes(planes.data(), planes.data() + w * h, planes.data() + w * h + w * h / 4);
    }
    for (int i = 0; i < 12 && reader.next_audio_frame() == movie_ok; ++i) {
    }
    reader.reposition_audio(300);
    reader.next_audio_frame();
}

TEST(MovieReaderFuzz, MangledMoviesEndInResultCodes)
{
    const std::vector<std::string> sources = test_movies({"h264_25.mp4", "mpeg4_2997.avi", "vp9_60.webm",
                                                           "mpeg2_50.mpg", tone_movie_name});
    temp_folder folder("movie_fuzz");
    uint32_t state = 12345;
    auto next_random = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int cases = 0;
    for (const std::string& source : sources) {
        const std::vector<char> original = read_file(source);
        ASSERT_FALSE(original.empty());
        // Cut short at a few places, the header included.
        for (size_t length : {size_t(16), size_t(200), original.size() / 3, original.size() - 7}) {
            write_file("cut.bin", std::vector<char>(original.begin(), original.begin() + std::min(length, original.size())));
            exercise("cut.bin");
            ++cases;
        }
        // Bytes overwritten at random places, more of them near the start where the headers are.
        for (int round = 0; round < 12; ++round) {
            std::vector<char> mangled = original;
            const int changes = 1 + round * 3;
            for (int k = 0; k < changes; ++k) {
                const size_t span = k % 2 ? mangled.size() : std::min<size_t>(mangled.size(), 4096);
                mangled[next_random() % span] = static_cast<char>(next_random());
            }
            write_file("mangled.bin", mangled);
            exercise("mangled.bin");
            ++cases;
        }
    }
    EXPECT_EQ(cases, 5 * 16);
}

}  // namespace
