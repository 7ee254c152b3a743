// A test movie encoded in each quality mode and read back through orvella's chunk reader: every
// frame is there, in order (its bar code), close to the movie's own frame, better with each mode.
//
// With ORVELLA_FRAMEPRESS_EXPORT_DIR set, the chunks are written there (one cache root per mode)
// for framepress_output_test.py, which checks them with a reader of its own.

#include "framepress/qelse_compressthread.h"
#include "framepress/qelse_framecompressor.h"
#include "media/movie_reader.h"
#include "media/qel_cache_chunk.h"
#include "tests/framepress/dxt1_pictures.h"
#include "tests/framepress/forwarding_decoder.h"
#include "media/qel_loadedchunk.h"
#include "tests/media/chunk_test_media.h"
#include "tests/support/bar_code.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const movie_name = "mpeg4_2997.avi";  // 160 x 120, 60 frames at 30000/1001
constexpr int movie_frames = 60;

// PSNR of the red, green and blue channels of two pictures of the same size, the first RGBA
// bottom row first, the second BGRA top row first.
double psnr(const std::vector<uint8_t>& rgba_bottom_up, const uint8_t* bgra, int width, int height)
{
    double sum = 0.0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* a = &rgba_bottom_up[static_cast<size_t>(height - 1 - y) * width * 4];
        const uint8_t* b = bgra + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, a += 4, b += 4) {
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(a[c]) - b[2 - c];
                sum += d * d;
            }
        }
    }
    const double mse = sum / (3.0 * width * height);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct mode_result {
    std::string message;
    std::string folder;  // the movie's cache folder
};

// Encodes the movie in the quality mode as a framepress job with the settings; the job's message.
std::string encode_movie(const std::string& movie, int quality, const qelse_compress_settings& settings)
{
    qelse_joblist list;
    list.running = true;
    qelse_events events;
    qelse_compressthread thread(list, events, settings);
    qelse_job job;
    job.path = movie;
    job.quality = quality;
    return thread.encode_job(job);
}

}  // namespace

class FramepressMovies : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        movie = test_movie(movie_name);
        movie_reader reader(movie);
        ASSERT_EQ(reader.open(), movie_ok);
        width = reader.width();
        height = reader.height();
        while (reader.next_frame() == movie_ok) {
            const uint8_t* pixels = reader.bgra();
            ASSERT_NE(pixels, nullptr);
            reference.emplace_back(pixels, pixels + static_cast<size_t>(width) * height * 4);
        }
        ASSERT_EQ(reference.size(), static_cast<size_t>(movie_frames));

        const char* export_dir = std::getenv("ORVELLA_FRAMEPRESS_EXPORT_DIR");
        if (export_dir && *export_dir) {
            root = export_dir;
        } else {
            scratch = std::make_unique<temp_folder>("framepress_movies");
            root = scratch->path();
        }
        std::ofstream(root + "/movie.txt") << movie << "\n";
        for (int mode = 0; mode < qelse_quality_count; ++mode) {
            const std::string mode_root = root + "/mode" + std::to_string(mode);
            fs::create_directories(mode_root + "/config");
            std::ofstream(mode_root + "/config/config.xml")
                << "<VantorellConfiguration20><Configuration0><filecache usecache=\"2\" abspath=\"" << mode_root
                << "/cache/\" /></Configuration0></VantorellConfiguration20>\n";
            qelse_compress_settings settings;
            settings.config_file = mode_root + "/config/config.xml";
            results[mode].message = encode_movie(movie, mode, settings);
            results[mode].folder = mode_root + "/cache/" + cache_movie_folder_name(movie) + "/";
        }
    }

    static void TearDownTestSuite()
    {
        clear_loaded_chunks();
        reference.clear();
        scratch.reset();
    }

    static std::string movie;
    static int width;
    static int height;
    static std::vector<std::vector<uint8_t>> reference;
    static std::string root;
    static std::unique_ptr<temp_folder> scratch;
    static mode_result results[qelse_quality_count];
};

std::string FramepressMovies::movie;
int FramepressMovies::width = 0;
int FramepressMovies::height = 0;
std::vector<std::vector<uint8_t>> FramepressMovies::reference;
std::string FramepressMovies::root;
std::unique_ptr<temp_folder> FramepressMovies::scratch;
mode_result FramepressMovies::results[qelse_quality_count];

// orvella's reader loads both chunks of every mode; each frame carries its own number and lies
// within DXT error of the movie; the mean PSNR rises with the quality mode.
TEST_F(FramepressMovies, OrvellaReadsEveryFrameOfEveryMode)
{
    double mean_psnr[qelse_quality_count] = {};
    // Each frame's PSNR at least (about 3 dB below the lowest measured); the fast rule loses
    // more than the library's fits.
    const double least_psnr[qelse_quality_count] = {34.0, 38.0, 38.0, 39.0};
    for (int mode = 0; mode < qelse_quality_count; ++mode) {
        SCOPED_TRACE(qelse_quality_name(mode));
        ASSERT_EQ(results[mode].message, qelse_message_no_error);
        auto media = std::make_shared<chunk_test_media>(results[mode].folder, width, height, movie_frames);
        ASSERT_EQ(load_chunk(media, 0), qel_chunk_load_result::loaded);
        ASSERT_EQ(load_chunk(media, 50), qel_chunk_load_result::loaded);
        EXPECT_NEAR(media->ms_per_frame, 33.367f, 0.0005f);
        ASSERT_EQ(media->slot_count(), static_cast<size_t>(movie_frames));

        const uint64_t dxt_size = qelse_framecompressor::dxt_size(width, height);
        for (int frame = 0; frame < movie_frames; ++frame) {
            const chunk_test_media::slot& slot = media->slots[frame];
            EXPECT_EQ(slot.format, cache_chunk_format_dxt1);
            std::vector<uint8_t> dxt(dxt_size);
            ASSERT_EQ(lzf_unpack(slot.data, slot.size, dxt.data(), dxt.size()), dxt_size) << frame;
            const std::vector<uint8_t> rgba = decode_dxt1(dxt.data(), width, height);
            EXPECT_EQ(read_bar_code(rgba.data(), width, height, width * 4, 4, true), frame);
            const double quality = psnr(rgba, reference[frame].data(), width, height);
            EXPECT_GT(quality, least_psnr[mode]) << "frame " << frame;
            mean_psnr[mode] += quality / movie_frames;
        }
        unload_loaded_chunk(media.get(), 0);
        unload_loaded_chunk(media.get(), 50);
    }
    std::printf("mean PSNR: Fast %.2f, Quality %.2f, High Quality %.2f, Ultra Quality %.2f dB\n", mean_psnr[0],
                mean_psnr[1], mean_psnr[2], mean_psnr[3]);
    EXPECT_LT(mean_psnr[0], mean_psnr[1]);
    EXPECT_LE(mean_psnr[1], mean_psnr[2]);
    EXPECT_LT(mean_psnr[2], mean_psnr[3]);
}

TEST_F(FramepressMovies, ExportForIndependentCheck)
{
    if (!std::getenv("ORVELLA_FRAMEPRESS_EXPORT_DIR")) {
        GTEST_SKIP() << "framepress_output_test.py runs this with ORVELLA_FRAMEPRESS_EXPORT_DIR";
    }
    for (const mode_result& result : results) {
        EXPECT_EQ(result.message, qelse_message_no_error);
    }
}

namespace {

// The movie decoder without its way of handing frames over: the job converts each frame on the
// decoding thread into the compressor's rows, as for decoders that cannot hand frames over.
class whole_frame_decoder : public forwarding_decoder {
public:
    explicit whole_frame_decoder(const std::string& path) : forwarding_decoder(make_movie_decoder(path)) {}
    bool rgba(uint8_t* out) override { return inner->rgba(out); }
};

// The chunk files of an encode of the movie into a fresh cache root, the time of writing blanked.
std::vector<std::vector<char>> chunks(const std::string& movie, const std::string& root, int quality, int processors,
                                      bool hand_over)
{
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root + "/config.xml") << "<VantorellConfiguration20><Configuration0><filecache usecache=\"2\" "
                                           "abspath=\""
                                        << root << "/cache/\" /></Configuration0></VantorellConfiguration20>\n";
    qelse_compress_settings settings;
    settings.config_file = root + "/config.xml";
    settings.processors = processors;
    if (!hand_over) {
        settings.decoders = [](const std::string& path) { return std::make_unique<whole_frame_decoder>(path); };
    }
    EXPECT_EQ(encode_movie(movie, quality, settings), qelse_message_no_error);
    std::vector<std::vector<char>> files;
    const std::string folder = root + "/cache/" + cache_movie_folder_name(movie) + "/";
    for (int first = 0; fs::exists(folder + cache_chunk_file_name(first)); first += cache_chunk_frames) {
        std::ifstream in(folder + cache_chunk_file_name(first), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() >= sizeof(qel_cache_chunk_header)) {
            std::fill_n(bytes.begin() + offsetof(qel_cache_chunk_header, created), 4, 0);
        }
        files.push_back(std::move(bytes));
    }
    return files;
}

}  // namespace

// Frames handed over to the compressors (converted on their threads; "Fast" band by band) give
// the bytes of frames converted whole on the decoding thread, on one compressor and on two, for a
// size whose bands, blocks and colour planes all end part-way (150 x 118); a library mode too.
TEST(FramepressHandedFrames, WriteTheBytesOfWholeFrames)
{
    temp_folder scratch("framepress_handed");
    const std::string movie = scratch.path() + "/odd.mp4";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=150x118:rate=25 -frames:v 53 -c:v libx264 "
                           "-preset ultrafast -pix_fmt yuv420p '" + movie + "'")
                              .c_str()),
              0);
    // One cache root for all (the chunk header names the chunk's place).
    const std::string root = scratch.path() + "/root";
    const std::vector<std::vector<char>> whole = chunks(movie, root, qelse_quality_fast, 1, false);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_TRUE(chunks(movie, root, qelse_quality_fast, 1, true) == whole) << "one compressor";
    EXPECT_TRUE(chunks(movie, root, qelse_quality_fast, 2, true) == whole) << "two compressors";
    const std::vector<std::vector<char>> library = chunks(movie, root, qelse_quality_quality, 1, false);
    ASSERT_EQ(library.size(), 2u);
    EXPECT_TRUE(chunks(movie, root, qelse_quality_quality, 2, true) == library) << "a library mode";
}
