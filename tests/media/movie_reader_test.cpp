// The movie reader against movies made by ffmpeg: stream facts as ffprobe reports them, every
// frame's bar code forwards, after seeks and backwards, planes and BGRA agreeing, a batch reader's
// pictures the same as playback's, every column of a picture of any width, and the sound of the
// tone movie.

#include "media/movie_reader.h"
#include "tests/support/bar_code.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::map<std::string, std::string> movie_paths;

class MovieReaderTest : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        std::vector<std::string> names = bar_code_movie_names();
        names.push_back(tone_movie_name);
        const std::vector<std::string> paths = test_movies(names);
        for (size_t i = 0; i < names.size(); ++i) {
            movie_paths[names[i]] = paths[i];
        }
    }
    const std::string& path() { return movie_paths.at(GetParam()); }
};

std::map<std::string, std::string> ffprobe_facts(const std::string& path)
{
    std::istringstream lines(command_output(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=width,height,avg_frame_rate,nb_read_frames -of default=nw=1 '" +
        path + "'"));
    std::map<std::string, std::string> facts;
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            facts[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return facts;
}

int bar_code_of(movie_reader& reader)
{
    return read_bar_code(reader.bgra(), reader.width(), reader.height(), reader.width() * 4, 4);
}

TEST_P(MovieReaderTest, FactsAgreeWithFfprobe)
{
    movie_reader reader(path());
    ASSERT_EQ(reader.open(), movie_ok);
    const auto facts = ffprobe_facts(path());
    EXPECT_EQ(std::to_string(reader.width()), facts.at("width"));
    EXPECT_EQ(std::to_string(reader.height()), facts.at("height"));
    EXPECT_EQ(std::to_string(reader.frame_rate().num) + "/" + std::to_string(reader.frame_rate().den),
              facts.at("avg_frame_rate"));
    EXPECT_EQ(std::to_string(reader.frame_count()), facts.at("nb_read_frames"));
    EXPECT_NEAR(reader.duration(), reader.frame_count() / reader.frame_rate().value(), 1e-3);
    // A second open changes nothing.
    EXPECT_EQ(reader.open(), movie_already_initialized);
    EXPECT_EQ(reader.current_frame(), 0);
}

TEST_P(MovieReaderTest, ForwardsShowsEveryFrameInOrder)
{
    movie_reader reader(path());
    ASSERT_EQ(reader.open(), movie_ok);
    int64_t n = 0;
    int result = movie_ok;
    while ((result = reader.next_frame()) == movie_ok) {
        ASSERT_EQ(reader.current_frame(), n);
        ASSERT_EQ(bar_code_of(reader), n) << "picture " << n;
        EXPECT_NEAR(reader.current_time(), n / reader.frame_rate().value(), 1e-6);
        ++n;
    }
    EXPECT_EQ(result, movie_end);
    EXPECT_EQ(n, reader.frame_count());
    EXPECT_EQ(reader.next_frame(), movie_end);
}

TEST_P(MovieReaderTest, SeekAndBackwardsShowTheNamedFrames)
{
    movie_reader reader(path());
    ASSERT_EQ(reader.open(), movie_ok);
    const int64_t last = reader.frame_count() - 1;
    const double ms_per_frame = 1000.0 / reader.frame_rate().value();
    for (int64_t target : {last / 2, int64_t(1), last, int64_t(0), last - 13, int64_t(7)}) {
        // A time inside the frame, away from its edges.
        ASSERT_EQ(reader.set_position(static_cast<int64_t>((target + 0.5) * ms_per_frame)), movie_ok);
        ASSERT_EQ(reader.next_frame(), movie_ok);
        EXPECT_EQ(reader.current_frame(), target);
        EXPECT_EQ(bar_code_of(reader), target);
        ASSERT_EQ(reader.next_frame(), target == last ? movie_end : movie_ok);
        if (target != last) {
            EXPECT_EQ(bar_code_of(reader), target + 1);
        }
    }
    // Past the end: the last frame.
    ASSERT_EQ(reader.set_position(static_cast<int64_t>(ms_per_frame * (last + 50))), movie_ok);
    ASSERT_EQ(reader.next_frame(), movie_ok);
    EXPECT_EQ(bar_code_of(reader), last);
    EXPECT_EQ(reader.set_position(-1), movie_incorrect_arguments);

    // Backwards from the last frame down to frame 0, then the start is the end.
    for (int64_t n = last - 1; n >= 0; --n) {
        ASSERT_EQ(reader.previous_frame(), movie_ok);
        ASSERT_EQ(reader.current_frame(), n);
        ASSERT_EQ(bar_code_of(reader), n);
    }
    EXPECT_EQ(reader.previous_frame(), movie_end);
    EXPECT_EQ(reader.current_frame(), 0);
}

TEST_P(MovieReaderTest, PlanesCarryTheSameFrame)
{
    movie_reader reader(path());
    ASSERT_EQ(reader.open(), movie_ok);
    ASSERT_EQ(reader.set_position(static_cast<int64_t>(1000.0 * 9.5 / reader.frame_rate().value())), movie_ok);
    ASSERT_EQ(reader.next_frame(), movie_ok);
    const int w = reader.width();
    const int h = reader.height();
    std::vector<uint8_t> planes(w * h + 2 * (w * h / 4), 0);
    ASSERT_TRUE(reader.copy_planes(planes.data(), planes.data() + w * h, planes.data() + w * h + w * h / 4));
    EXPECT_EQ(read_bar_code(planes.data(), w, h, w, 1), 9);
    // The picture's alpha is opaque.
    EXPECT_EQ(reader.bgra()[3], 255);
}

// A batch reader decodes into pictures of its own allocation: every picture, also after a seek,
// converts to the same bytes as the playback reader's, and it never opens the sound.
TEST_P(MovieReaderTest, BatchReaderGivesThePlaybackPictures)
{
    movie_reader playback(path());
    movie_reader batch(path(), movie_reader::use::batch);
    ASSERT_EQ(playback.open(), movie_ok);
    ASSERT_EQ(batch.open(), movie_ok);
    EXPECT_EQ(batch.audio_stream(), -1);
    EXPECT_EQ(batch.frame_count(), playback.frame_count());
    const size_t bytes = static_cast<size_t>(playback.width()) * playback.height() * 4;
    std::vector<uint8_t> a(bytes);
    std::vector<uint8_t> b(bytes);
    const auto same_picture = [&] {
        return playback.convert_picture(a.data(), playback.width() * 4, movie_reader::rgba_order) &&
               batch.convert_picture(b.data(), batch.width() * 4, movie_reader::rgba_order) && a == b;
    };
    int64_t n = 0;
    while (playback.next_frame() == movie_ok) {
        ASSERT_EQ(batch.next_frame(), movie_ok);
        ASSERT_TRUE(same_picture()) << "picture " << n;
        ++n;
    }
    EXPECT_EQ(batch.next_frame(), movie_end);
    const int64_t middle = static_cast<int64_t>(1000.0 * (n / 2 + 0.5) / playback.frame_rate().value());
    ASSERT_EQ(playback.set_position(middle), movie_ok);
    ASSERT_EQ(batch.set_position(middle), movie_ok);
    ASSERT_EQ(playback.next_frame(), movie_ok);
    ASSERT_EQ(batch.next_frame(), movie_ok);
    EXPECT_EQ(bar_code_of(batch), n / 2);
    EXPECT_TRUE(same_picture());
}

// A picture handed over converts, whole or in bands from the top down, to the bytes the reader
// converts it to, also after the reader decoded on; only limited-range 4:2:0 pictures take bands. The
// leftover band of an odd-sized tail and two-row bands are where a wrong plane offset shows.
TEST_P(MovieReaderTest, HandedPictureConvertsAsTheReaderDoes)
{
    movie_reader reader(path(), movie_reader::use::batch);
    ASSERT_EQ(reader.open(), movie_ok);
    const int w = reader.width();
    const int h = reader.height();
    const ptrdiff_t row = static_cast<ptrdiff_t>(w) * 4;
    const size_t bytes = static_cast<size_t>(row) * h;
    std::vector<uint8_t> expected(bytes + 256);
    std::vector<uint8_t> got(bytes + 256);
    movie_picture picture;
    ASSERT_EQ(reader.next_frame(), movie_ok);
    ASSERT_TRUE(reader.convert_picture(expected.data(), row, movie_reader::rgba_order));
    ASSERT_TRUE(reader.hand_picture(picture));
    ASSERT_EQ(reader.next_frame(), movie_ok);  // the reader decodes on; the handed picture stays
    // The motion JPEG movie's pictures are full-range 4:2:0.
    EXPECT_EQ(picture.converts_in_bands(), reader.is_yuv420() && h % 2 == 0 && GetParam() != "mjpeg_25.avi");
    ASSERT_TRUE(picture.convert_rows(0, h, got.data(), row, movie_reader::rgba_order));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(bytes), expected.begin()));
    if (!picture.converts_in_bands()) {
        EXPECT_FALSE(picture.convert_rows(0, 2, got.data(), row, movie_reader::rgba_order));
        return;
    }
    for (const int band : {2, 16, 22}) {
        std::fill(got.begin(), got.end(), 0);
        for (int top = 0; top < h; top += band) {
            const int rows = std::min(band, h - top);
            ASSERT_TRUE(picture.convert_rows(top, rows, got.data() + row * top, row, movie_reader::bgra_order));
        }
        std::vector<uint8_t> bgra(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(bytes));
        for (size_t i = 0; i < bytes; i += 4) {
            std::swap(bgra[i], bgra[i + 2]);
        }
        EXPECT_TRUE(std::equal(bgra.begin(), bgra.end(), got.begin())) << "bands of " << band;
    }
    EXPECT_FALSE(picture.convert_rows(1, 2, got.data(), row, movie_reader::rgba_order));  // odd first row
    picture.release();
    EXPECT_FALSE(picture.convert_rows(0, h, got.data(), row, movie_reader::rgba_order));
}

INSTANTIATE_TEST_SUITE_P(Movies, MovieReaderTest,
                         ::testing::Values("h264_25.mp4", "mpeg4_2997.avi", "mpeg2_50.mpg", "vp9_60.webm",
                                           "mjpeg_25.avi", "prores_2997.mov", "dnxhr_25.mxf", "tone_h264_25.mp4"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// The pitch of interleaved stereo samples from zero crossings of the left channel.
double pitch_of(const std::vector<int16_t>& samples, size_t first_frame, size_t frame_count, int rate)
{
    int crossings = 0;
    for (size_t i = first_frame + 1; i < first_frame + frame_count; ++i) {
        if ((samples[2 * (i - 1)] < 0) != (samples[2 * i] < 0)) {
            ++crossings;
        }
    }
    return crossings / 2.0 * rate / frame_count;
}

TEST(MovieReaderSound, ToneMovieHasItsPitchEachSecond)
{
    movie_reader reader(test_movie(tone_movie_name));
    ASSERT_EQ(reader.open(), movie_ok);
    ASSERT_GE(reader.audio_stream(), 0);
    EXPECT_EQ(reader.sample_rate(), 48000);
    EXPECT_EQ(reader.channels(), 2);
    std::vector<int16_t> all;
    double previous_clock = reader.audio_clock();
    while (reader.next_audio_frame() == movie_ok) {
        const size_t frames = reader.audio_bytes() / 4;
        EXPECT_NEAR(reader.audio_clock(), previous_clock + frames / 48000.0, 1e-6);
        previous_clock = reader.audio_clock();
        all.insert(all.end(), reader.audio_data(), reader.audio_data() + frames * 2);
    }
    ASSERT_GE(all.size() / 2, size_t(3 * 48000 - 2048));
    for (int second = 0; second < 3; ++second) {
        EXPECT_NEAR(pitch_of(all, second * 48000 + 4800, 38400, 48000), tone_pitch(second), 3.0) << second;
    }

    // Back into the middle of second 1: the sound goes on from there.
    ASSERT_EQ(reader.reposition_audio(1500), movie_ok);
    EXPECT_NEAR(reader.audio_clock(), 1.5, 1e-3);
    std::vector<int16_t> after;
    while (after.size() < 2 * 9600 && reader.next_audio_frame() == movie_ok) {
        after.insert(after.end(), reader.audio_data(), reader.audio_data() + reader.audio_bytes() / 2);
    }
    EXPECT_NEAR(pitch_of(after, 0, 9600, 48000), tone_pitch(1), 3.0);
    // Its first samples continue the tone where the full read had them.
    for (size_t i = 0; i < 200; ++i) {
        ASSERT_NEAR(after[i], all[2 * 72000 + i], 40) << i;
    }
    // Skipping ahead by less than a second drops sound; behind or further is refused.
    const double now = reader.audio_clock();
    EXPECT_EQ(reader.skip_audio_to(static_cast<int64_t>(now * 1000) + 300), movie_ok);
    EXPECT_NEAR(reader.audio_clock(), now + 0.3, 2e-3);
    EXPECT_NE(reader.skip_audio_to(100), movie_ok);
    EXPECT_NE(reader.skip_audio_to(static_cast<int64_t>(now * 1000) + 2500), movie_ok);
}

// A picture whose width is no multiple of 8 converts to its last column, whole and handed over in
// bands (libswscale's plain converter left the last width % 8 pixels of each row as they were).
TEST(MovieReaderColumns, EveryColumnOfAPictureOfAnyWidthConverts)
{
    temp_folder folder("movie_reader_columns");
    ASSERT_EQ(std::system("ffmpeg -v error -y -f lavfi -i color=c=0x808080:s=150x118:r=25 -frames:v 2 -c:v libx264 "
                          "-pix_fmt yuv420p grey.mp4"),
              0);
    movie_reader reader("grey.mp4", movie_reader::use::batch);
    ASSERT_EQ(reader.open(), movie_ok);
    ASSERT_EQ(reader.next_frame(), movie_ok);
    const ptrdiff_t row = 150 * 4;
    std::vector<uint8_t> whole(size_t(row) * 118 + 256, 0x5A);
    ASSERT_TRUE(reader.convert_picture(whole.data(), row, movie_reader::rgba_order));
    movie_picture picture;
    ASSERT_TRUE(reader.hand_picture(picture));
    ASSERT_TRUE(picture.converts_in_bands());
    std::vector<uint8_t> banded(whole.size(), 0x5A);
    for (int top = 0; top < 118; top += 16) {
        ASSERT_TRUE(picture.convert_rows(top, std::min(16, 118 - top), banded.data() + row * top, row,
                                         movie_reader::rgba_order));
    }
    for (const std::vector<uint8_t>* rows : {&whole, &banded}) {
        for (int y = 0; y < 118; y += 13) {
            for (int x : {0, 143, 144, 149}) {
                const uint8_t* p = rows->data() + row * y + x * 4;
                EXPECT_NEAR(p[0], 128, 6) << x << "," << y << (rows == &whole ? " whole" : " banded");
                EXPECT_NEAR(p[1], 128, 6) << x << "," << y;
                EXPECT_NEAR(p[2], 128, 6) << x << "," << y;
                EXPECT_EQ(p[3], 255) << x << "," << y;
            }
        }
    }
}

TEST(MovieReaderRefusals, FilesThatAreNoMovieGiveResultCodes)
{
    temp_folder folder("movie_reader");
    std::ofstream("notes.mp4") << "This is not a movie, only words in a file with a movie's name.\n";
    std::ofstream("empty.avi");
    struct refused {
        std::string path;
        int code;
    };
    for (const refused& entry : std::vector<refused>{{"notes.mp4", movie_format_not_supported},
                                                     {"empty.avi", movie_format_not_supported},
                                                     {"missing.mp4", movie_file_open_error},
                                                     {"http://127.0.0.1:9/movie.mp4", movie_file_open_error}}) {
        movie_reader reader(entry.path);
        EXPECT_EQ(reader.open(), entry.code) << entry.path;
        EXPECT_FALSE(reader.is_open());
        EXPECT_EQ(reader.next_frame(), movie_not_initialized);
        EXPECT_EQ(reader.bgra(), nullptr);
    }
    EXPECT_STREQ(movie_result_text(movie_end), "Video end reached");
    EXPECT_STREQ(movie_result_text(movie_no_frame), "No frame");
    EXPECT_STREQ(movie_result_text(0), "Ok");
    EXPECT_STREQ(movie_result_text(19), "Unknown error");
}

}  // namespace
