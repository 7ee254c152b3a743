// The compress thread without its thread: jobs, chunks built from a generated movie and read back
// through the chunk reader, failures, and the check for missing chunks when a movie opens.

#include <GL/glew.h>

#include "media/compression_settings.h"
#include "media/gui_thread_tasks.h"
#include "media/qel_cache_chunk.h"
#include "media/qel_cache_chunk_media.h"
#include "media/qel_compressthread.h"
#include "media/qel_loadedchunk.h"
#include "shell/load_progress.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "tests/media/generated_movie.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <squish.h>
#include <wx/init.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Members are built in this order and destroyed in reverse, so wxWidgets is up before the settings
// and the heap are referenced and goes down after they are let go.
class CompressThreadTest : public ::testing::Test {
protected:
    wxInitializer toolkit;
    temp_folder folder{"compress_thread"};
    singleton_ref<qel_config> config;
    singleton_ref<qel_heapmanager> heap;

    // Any frame of a chunk leads to its file: a test builds the chunk at 50 and finds it again
    // through frame 51.
    std::string chunk_path(qel_cached_media& media, int frame)
    {
        wxFileName name = media.get_cache_base();
        media.chunk_file_name(frame, name);
        return std::string(name.GetFullPath().utf8_str());
    }

    // Sorted because a directory is listed in no fixed order. The cache folder must exist, as the
    // iterator throws otherwise.
    std::vector<std::string> cache_files(qel_cached_media& media)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(std::string(media.get_cache_base().GetPath().utf8_str()))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CompressThreadTest, JobsCountEachChunkOnceAndHonourSuspension)
{
    generated_movie a(folder.path(), 8, 8, 120);
    generated_movie b(folder.path(), 8, 8, 120);
    generated_movie picture(folder.path(), 8, 8, 120);
    picture.type_id = media_type_picture;
    qel_compressthread compressor;

    // All three frames lie in chunk 0, which covers frames 0 to 49, so the job counts 50 frames
    // and not 150.
    for (int frame : {0, 10, 49}) {
        compressor.queue_chunk(&a, frame);
    }
    EXPECT_EQ(compressor.jobs_copy()[&a].total, 50);
    // Frame 110 belongs to the chunk starting at 100, which has only the movie's last 20 frames:
    // 50 + 20 = 70.
    compressor.queue_chunk(&a, 110);
    EXPECT_EQ(compressor.jobs_copy()[&a].total, 70);
    EXPECT_EQ(compressor.jobs_copy()[&a].pending, (std::set<int32_t>{0, 100}));
    compressor.queue_chunk(&picture, 0);
    EXPECT_EQ(compressor.jobs_copy().count(&picture), 0u);
    compressor.queue_chunk(&b, 60);

    // The first job in key order that is not suspended gives its smallest chunk.
    qel_cached_media* first = &a < &b ? static_cast<qel_cached_media*>(&a) : &b;
    // Jobs are ordered by media address, and where a and b lie on the stack is not fixed, so the
    // expected order is worked out here.
    qel_cached_media* second = first == &a ? static_cast<qel_cached_media*>(&b) : &a;
    compressor.toggle_suspend(first);
    EXPECT_EQ(compressor.count_pending_jobs(), 1);
    qel_cached_media* media = nullptr;
    int frame = -1;
    ASSERT_TRUE(compressor.take_next_job(media, frame));
    EXPECT_EQ(media, second);
    EXPECT_TRUE(compressor.build_chunk(media, frame));
    // The second toggle lifts the suspension. With the other media's jobs removed, the next job
    // can only come from first.
    compressor.toggle_suspend(first);
    compressor.remove_media_jobs(second);
    ASSERT_TRUE(compressor.take_next_job(media, frame));
    EXPECT_EQ(media, first);
    // Movie a still has chunks 0 and 100 waiting and gives 0; movie b was queued with frame 60,
    // which lies in chunk 50.
    EXPECT_EQ(frame, first == &a ? 0 : 50);
    EXPECT_TRUE(compressor.build_chunk(media, frame));

    // A media being opened is left alone until its open is over.
    compressor.remove_media_jobs(first);
    // Both media have lost their older jobs, so chunk 0 of a is the only candidate and the refusal
    // below can only come from this flag. The job stays queued meanwhile: it is handed out later
    // without being queued again.
    a.opening = true;
    compressor.queue_chunk(&a, 0);
    EXPECT_FALSE(compressor.take_next_job(media, frame));
    a.opening = false;
    EXPECT_TRUE(compressor.take_next_job(media, frame));
    EXPECT_TRUE(compressor.build_chunk(media, frame));
}

// Each mode compresses frames the chunk reader hands back within DXT error of the source; alpha
// gives DXT5 chunks, lossless media keep every byte.
TEST_F(CompressThreadTest, ChunksOfEveryQualityReadBackCloseToTheSource)
{
    struct {
        int quality;
        bool alpha;
        bool lossless;
        const char* tag;
    } const cases[] = {{0, false, false, "qel2"}, {1, false, false, "qel2"}, {2, false, false, "qel2"},
                       {0, true, false, "qel3"},  {2, true, false, "qel3"},  {3, false, true, "qel4"}};
    int run = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << row.quality << " alpha " << row.alpha);
        config->set_int("/compression/", "quality", row.quality);
        // A fresh folder for each row keeps a chunk written with the previous quality from being
        // read in its place.
        temp_folder own("compress_quality_" + std::to_string(run++));
        // With 53 frames the chunk at 50 is a short one of frames 50, 51 and 52, hence the 3
        // expected in its header.
        generated_movie movie(own.path(), 32, 24, 53, row.lossless, false, row.alpha);
        qel_compressthread compressor;
        ASSERT_TRUE(compressor.build_chunk(&movie, 50));
        // Frame 51 is released first, so that the data compared below comes from the chunk file
        // and not from a frame left in the slot.
        movie.get_frame_slot(51)->release_frame();
        ASSERT_EQ(load_media_chunk(&movie, 51), qel_chunk_load_result::loaded);

        std::ifstream file(chunk_path(movie, 51), std::ios::binary);
        uint8_t bytes[cache_chunk_header_size];
        file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
        const qel_cache_chunk_header header = decode_chunk_header(bytes, sizeof bytes);
        EXPECT_EQ(std::string(header.tag, 4), row.tag);
        EXPECT_EQ(header.frames, 3);

        const std::vector<uint8_t> source = movie.picture(51);
        std::vector<uint8_t> decoded(source.size());
        qel_frameslot* slot = movie.get_frame_slot(51);
        // Lossless frames come back in the source's own byte order and must match exactly; the DXT
        // decoding below does not apply to them.
        if (row.lossless) {
            ASSERT_EQ(slot->format, frame_format_raw_bgra);
            slot->copy_out(static_cast<int32_t>(source.size()), decoded.data());
            EXPECT_EQ(decoded, source);
            continue;
        }
        ASSERT_EQ(slot->format, row.alpha ? frame_format_dxt5 : frame_format_dxt1);
        // A 32 x 24 picture has 48 blocks of 4 x 4 pixels, which makes 384 bytes in DXT1 and 768
        // in DXT5.
        std::vector<uint8_t> blocks(static_cast<size_t>(movie.dxt_size));
        slot->copy_out(movie.dxt_size, blocks.data());
        squish::DecompressImage(decoded.data(), 32, 24, blocks.data(), row.alpha ? squish::kDxt5 : squish::kDxt1);
        double error = 0.0;
        for (size_t i = 0; i < source.size(); i += 4) {
            // Decoded pixels are RGBA, the source BGRA.
            error += std::abs(decoded[i] - source[i + 2]) + std::abs(decoded[i + 1] - source[i + 1]) +
                     std::abs(decoded[i + 2] - source[i]);
            if (row.alpha) {
                error += std::abs(decoded[i + 3] - source[i + 3]);
            }
        }
        // The mean error per channel: 768 pixels with three channels may differ by less than 6 x
        // 768 x 3 = 13824 in total, and alpha adds a fourth channel to both the sum and the
        // divisor.
        EXPECT_LT(error / (source.size() / 4) / (row.alpha ? 4 : 3), 6.0);
    }
}

// Noise does not shrink: every record still holds the whole frame (the packing buffer has room
// for LZF's worst case), and a movie shorter than one chunk gets a chunk of its own length.
TEST_F(CompressThreadTest, IncompressibleLosslessFramesAndShortMovies)
{
    generated_movie movie(folder.path(), 40, 30, 10, true, true);
    qel_compressthread compressor;
    ASSERT_TRUE(compressor.build_chunk(&movie, 0));

    std::ifstream file(chunk_path(movie, 0), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const qel_cache_chunk_header header = decode_chunk_header(bytes.data(), bytes.size());
    EXPECT_EQ(header.frames, 10);
    const qel_chunk_walk walk = walk_chunk_records(bytes.data(), bytes.size(), header, 0, 10);
    ASSERT_EQ(walk.status, qel_chunk_walk_status::complete);
    ASSERT_EQ(walk.entries.size(), 10u);
    for (const qel_chunk_frame_entry& entry : walk.entries) {
        // A picture is 40 x 30 x 4 = 4800 bytes. LZF puts a control byte before each run of at
        // most 32 literal bytes, so data without repeats grows by about 150 bytes.
        EXPECT_GT(entry.data_size, 40u * 30u * 4u) << "frame " << entry.frame;
        std::vector<uint8_t> unpacked(40 * 30 * 4);
        EXPECT_EQ(lzf_unpack(bytes.data() + entry.data_offset, entry.data_size, unpacked.data(), unpacked.size()),
                  unpacked.size());
        EXPECT_EQ(unpacked, movie.picture(entry.frame));
    }
}

// Keeps the second text and second fraction reported while a cache is checked; the first pair is
// dropped.
struct progress_recorder : load_progress_target {
    void set_text1(const wxString&) override {}
    void set_text2(const wxString& text) override { texts.push_back(std::string(text.utf8_str())); }
    void set_progress1(double) override {}
    void set_progress2(double fraction) override { fractions.push_back(fraction); }
    std::vector<std::string> texts;
    std::vector<double> fractions;
};

TEST_F(CompressThreadTest, OpeningFindsMissingAndUnusableChunks)
{
    progress_recorder progress;
    load_progress_seam.fill(&progress);
    // Shorter than one chunk: nothing divides by zero.
    generated_movie short_movie(folder.path(), 8, 8, 10);
    bool ok = false;
    // The result comes back in three places: ok stays true even when chunks are missing, cached
    // tells whether the media can be served from its chunks, and missing_chunks() lists the first
    // frame of each chunk still to be built.
    qel_pooledmedia::check_cache(&short_movie, ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(short_movie.cached);
    EXPECT_EQ(missing_chunks(), (std::set<int32_t>{0}));
    ASSERT_FALSE(progress.fractions.empty());
    for (double fraction : progress.fractions) {
        EXPECT_TRUE(std::isfinite(fraction));
    }
    EXPECT_NE(progress.texts.front().find("Check Cache: "), std::string::npos);

    // 120 frames: chunks 0, 50 and 100; one built, one of another size, one missing.
    temp_folder own("compress_open");
    generated_movie movie(own.path(), 8, 8, 120);
    qel_compressthread compressor;
    ASSERT_TRUE(compressor.build_chunk(&movie, 0));
    {
        // Sharing the folder puts this movie's chunk 50 where the first movie looks for its own,
        // but with 16 x 8 frames in place of 8 x 8. The file exists and still has to count as
        // missing.
        generated_movie other(own.path(), 16, 8, 120);
        ASSERT_TRUE(compressor.build_chunk(&other, 50));
    }
    qel_pooledmedia::check_cache(&movie, ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(movie.cached);
    // Each check starts a new list: the 0 left by the short movie is gone, since this movie's
    // chunk 0 was built.
    EXPECT_EQ(missing_chunks(), (std::set<int32_t>{50, 100}));

    // Building over the chunk of the wrong size replaces it, so nothing has to be deleted first.
    ASSERT_TRUE(compressor.build_chunk(&movie, 50));
    ASSERT_TRUE(compressor.build_chunk(&movie, 100));
    qel_pooledmedia::check_cache(&movie, ok);
    EXPECT_TRUE(movie.cached);
    EXPECT_TRUE(missing_chunks().empty());
    // The seam points at the local recorder and is cleared before that goes out of scope.
    load_progress_seam.fill(nullptr);
}

// A chunk that cannot be built is reported once for its media, leaves no file behind and is not
// taken up again in this run; a new run tries again.
TEST_F(CompressThreadTest, FailedChunksAreReportedOnceAndLeftForTheNextStart)
{
    log_capture log;
    generated_movie movie(folder.path(), 8, 8, 120);
    // Frame 7 lies inside chunk 0, so that chunk fails after its first frames, while chunks 50 and
    // 100 lie wholly beyond the limit.
    movie.throw_from = 7;
    {
        qel_compressthread compressor;
        for (int frame : {0, 50, 100}) {
            compressor.queue_chunk(&movie, frame);
        }
        qel_cached_media* media = nullptr;
        int frame = 0;
        int built = 0;
        // The loop ends only because a failed chunk is not handed out again; if it were, this
        // would run forever.
        while (compressor.take_next_job(media, frame)) {
            built += compressor.build_chunk(media, frame) ? 1 : 0;
        }
        EXPECT_EQ(built, 0);
        EXPECT_EQ(cache_files(movie), std::vector<std::string>{});
        // Queueing the failed chunk once more does not bring it back, because the compressor
        // remembers the failure.
        compressor.queue_chunk(&movie, 0);
        EXPECT_FALSE(compressor.take_next_job(media, frame));
    }
    int reports = 0;
    // Three chunks failed, yet only the first, frames 0-49, may be reported. The expected text
    // must start the message, and an error with another beginning fails the test.
    for (const std::string& text : log.texts(wxLOG_Error)) {
        if (text.find("Compression of generated frames 0-49 failed.\nBuilt in encoder failed. Please use the "
                      "standalone encoder.") == 0) {
            ++reports;
        } else {
            ADD_FAILURE() << text;
        }
    }
    EXPECT_EQ(reports, 1);

    // Far beyond the 120 frames, so the movie no longer throws. The failures are remembered by the
    // compressor object, which is why a new one takes the same chunk.
    movie.throw_from = 1 << 30;
    qel_compressthread next_start;
    next_start.queue_chunk(&movie, 0);
    qel_cached_media* media = nullptr;
    int frame = 0;
    ASSERT_TRUE(next_start.take_next_job(media, frame));
    EXPECT_TRUE(next_start.build_chunk(media, frame));
    EXPECT_EQ(cache_files(movie), std::vector<std::string>{"__0.qlc"});
}

// The last frame of a job marks the media as served from the frame cache, and that happens on the
// GUI thread, not on the compress thread.
TEST_F(CompressThreadTest, CompletionMarksTheMediaCachedOnTheGuiThread)
{
    // Ten frames fit in one chunk, so a single build finishes the whole job.
    generated_movie movie(folder.path(), 8, 8, 10);
    qel_compressthread compressor;
    compressor.queue_chunk(&movie, 0);
    // The build runs on a thread of its own while the test's thread plays the GUI thread. Joining
    // first makes the checks below certain: the job is done, but the flag waits in one queued task
    // until run_gui_thread_tasks() runs it here.
    std::thread([&] {
        qel_cached_media* media = nullptr;
        int frame = 0;
        ASSERT_TRUE(compressor.take_next_job(media, frame));
        EXPECT_TRUE(compressor.build_chunk(media, frame));
    }).join();
    EXPECT_EQ(compressor.jobs_copy()[&movie].done, 10);
    EXPECT_FALSE(movie.cached);
    EXPECT_EQ(run_gui_thread_tasks(), 1);
    EXPECT_TRUE(movie.cached);
}

TEST(CompressionSettings, EstimatesAndQualityNames)
{
    // 160 seconds are written as 00:02:40. For equal sizes, quality 0 gives 395507 ms, about six
    // and a half minutes, and quality 2 gives 5062 seconds, nearly thirteen times as long.
    EXPECT_EQ(compression_estimate_text(640, 480, 1000, 1), "00:02:40");
    EXPECT_EQ(compression_estimate_ms(1920, 1080, 1000, 0), 395507);
    EXPECT_EQ(compression_estimate_text(1920, 1080, 1000, 2), "01:24:22");
    EXPECT_STREQ(compression_quality_name(3), "Lossless");
}

}  // namespace
