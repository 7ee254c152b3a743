// The frame cache end to end on a real GL context: an "Internal Codec" test movie opens through the
// media manager, fills its cache folder while it first plays, then plays from the cache at several
// speeds through the media's frame requests, the way a clip does (a small fake clip answers the
// cache loader's read-ahead). The bar code of every frame that reaches a texture is read back.
//
// With ORVELLA_FRAME_CACHE_EXPORT_DIR set, the filling case copies the chunk files it made there
// with the movie's path, for the independent Python reader (frame_cache_file_test.py).

#include <GL/glew.h>

#include "media/compression_settings.h"
#include "media/qel_cache_chunk_media.h"
#include "media/qel_cached_media.h"
#include "media/qel_compressionprogress.h"
#include "media/qel_compressthread.h"
#include "media/qel_loadedchunk.h"
#include "media/qel_mediamanager.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "tests/support/gl_test_context.h"
#include "tests/media/cache_playback.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"
#include "widgets/qel_widgetregistry.h"
#include "tests/support/media_test_seams.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const avi_movie = "mpeg4_2997.avi";
const char* const quicktime_movie = "prores_2997.mov";

class FrameCacheTest : public gl_test {
protected:
    static void SetUpTestSuite() { movies = test_movies({avi_movie, quicktime_movie}); }

    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("frame_cache");
        config = std::make_unique<singleton_ref<qel_config>>();
        heap = std::make_unique<singleton_ref<qel_heapmanager>>();
        set_internal_codec_cache(**config, folder->path() + "/cache/", movies);
        answer_compression_settings([this](const compression_settings_request& request) {
            ++questions;
            last_request = request;
            compression_settings_answer answer;
            answer.confirmed = true;
            return answer;
        });
    }

    void TearDown() override
    {
        answer_compression_settings(nullptr);
        compression_listener_seam.fill(nullptr);
        heap.reset();
        config.reset();
        folder.reset();
        toolkit.reset();
        gl_test::TearDown();
    }

    std::string cache_folder_of(const std::string& movie)
    {
        return folder->path() + "/cache/" + fs::path(movie).stem().string() + fs::path(movie).extension().string().substr(1);
    }

    // Opens the movie and plays it once while its chunks are built; returns when it is served from
    // the frame cache.
    void fill_cache(qel_mediamanager& manager, qel_cached_media*& media, const std::string& movie, owned_clip& clip)
    {
        media = manager.open_media(movie);
        ASSERT_NE(media, nullptr);
        media->set_clip_user(true, clip.ptr());
        const int n = static_cast<int>(media->get_frame_count());
        EXPECT_EQ(play(manager, media, clip, 0.0, 1.0, n, false), expected_codes(n, 0.0, 1.0, n));
        ASSERT_TRUE(wait_for([&] { return media->cached.load() && manager.compress_thread()->is_idle(); }, manager));
    }

    static std::vector<std::string> movies;
    std::unique_ptr<wxInitializer> toolkit;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<singleton_ref<qel_config>> config;
    std::unique_ptr<singleton_ref<qel_heapmanager>> heap;
    int questions = 0;
    compression_settings_request last_request;
};

std::vector<std::string> FrameCacheTest::movies;

TEST_F(FrameCacheTest, InternalCodecMovieFillsTheCacheThenPlaysFromItAtAnySpeed)
{
    const std::string movie = movies[0];
    log_capture log;
    qel_widgetregistry registry;
    qel_mediamanager manager;
    owned_clip clip;
    qel_cached_media* media = nullptr;
    fill_cache(manager, media, movie, clip);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->get_type_id(), media_type_avi);
    EXPECT_EQ(media->get_frame_count(), 60u);
    // The chunks keep the frame duration in microseconds.
    EXPECT_NEAR(media->get_ms_per_frame(), 1001.0 / 30.0, 0.001);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(last_request.file_name, "mpeg4_2997.avi");
    EXPECT_EQ(last_request.width, 160);

    const std::string cache = cache_folder_of(movie);
    // (The cache loader may be reading the chunk at the same moment: then it is busy for a while.)
    for (int first : {0, 50}) {
        EXPECT_TRUE(wait_for([&] { return load_media_chunk(media, first) == qel_chunk_load_result::loaded; }, manager))
            << first;
    }
    if (const char* export_dir = std::getenv("ORVELLA_FRAME_CACHE_EXPORT_DIR")) {
        for (const auto& entry : fs::directory_iterator(cache)) {
            fs::copy_file(entry.path(), fs::path(export_dir) / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
        std::ofstream(fs::path(export_dir) / "movie.txt") << movie;
    }

    // From the cache: every chunk leaves memory first, so the loader has to bring it back ahead
    // of the clip.
    const struct {
        double start;
        double speed;
        int ticks;
    } runs[] = {{0.0, 1.0, 60}, {0.0, 0.25, 240}, {59.0, -1.0, 60}, {0.0, 4.0, 15}};
    for (const auto& run : runs) {
        SCOPED_TRACE(testing::Message() << "speed " << run.speed);
        clear_loaded_chunks();
        EXPECT_EQ(play(manager, media, clip, run.start, run.speed, run.ticks, true),
                  expected_codes(60, run.start, run.speed, run.ticks));
    }
    media->set_clip_user(false, clip.ptr());
}

// A truncated chunk is removed and built again, a chunk of another size is refused and built
// again, a foreign file is left alone; every frame still shows.
TEST_F(FrameCacheTest, DamagedCacheFolderIsRepairedWhilePlaybackGoesOn)
{
    const std::string movie = movies[0];
    const std::string cache = cache_folder_of(movie);
    {
        qel_widgetregistry registry;
        qel_mediamanager manager;
        owned_clip clip;
        qel_cached_media* media = nullptr;
        fill_cache(manager, media, movie, clip);
        media->set_clip_user(false, clip.ptr());
    }
    const fs::path first = fs::path(cache) / "__0.qlc";
    const fs::path second = fs::path(cache) / "__50.qlc";
    fs::resize_file(first, fs::file_size(first) / 2);
    {
        // The chunk of a movie of another size.
        std::ifstream in(second, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes[0x38] = 80;  // width 160 -> 80
        std::ofstream(second, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(fs::path(cache) / "notes.txt") << "not a chunk";

    log_capture log;
    qel_widgetregistry registry;
    qel_mediamanager manager;
    owned_clip clip;
    qel_cached_media* media = manager.open_media(movie);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(missing_chunks(), (std::set<int32_t>{50}));
    EXPECT_FALSE(media->cached);
    media->set_clip_user(true, clip.ptr());
    EXPECT_EQ(play(manager, media, clip, 0.0, 1.0, 60, false), expected_codes(60, 0.0, 1.0, 60));
    ASSERT_TRUE(wait_for([&] { return media->cached.load() && manager.compress_thread()->is_idle(); }, manager));
    for (int first : {0, 50}) {
        EXPECT_TRUE(wait_for([&] { return load_media_chunk(media, first) == qel_chunk_load_result::loaded; }, manager))
            << first;
    }
    EXPECT_TRUE(fs::exists(fs::path(cache) / "notes.txt"));
    clear_loaded_chunks();
    EXPECT_EQ(play(manager, media, clip, 0.0, 1.0, 60, true), expected_codes(60, 0.0, 1.0, 60));
    media->set_clip_user(false, clip.ptr());
}

// The progress figures of a real compression (a QuickTime movie): the panel's line and the
// status replies follow every frame, and the movie ends served from the cache.
TEST_F(FrameCacheTest, ProgressFollowsTheCompression)
{
    const std::string movie = movies[1];
    qel_widgetregistry registry;
    qel_compressionprogress panel;
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> updates;
    std::vector<std::pair<std::string, float>> replies;
    int shown = 0;
    test_compression_listener listener;
    listener.on_jobs = [&](const qel_compression_jobs& jobs) {
        ++shown;
        panel.add_jobs(jobs);
    };
    listener.on_update = [&](qel_cached_media* media, int32_t total, int32_t done) {
        std::lock_guard<std::mutex> guard(lock);
        updates.emplace_back(total, done);
        panel.update_job(media, total, done);
    };
    listener.on_status = [&](const std::string& path, float fraction) {
        std::lock_guard<std::mutex> guard(lock);
        replies.emplace_back(path, fraction);
    };
    qel_seam_filling<qel_compression_listener> listening(compression_listener_seam, &listener);

    qel_mediamanager manager;
    owned_clip clip;
    qel_cached_media* media = nullptr;
    fill_cache(manager, media, movie, clip);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->get_type_id(), media_type_quicktime);
    EXPECT_GE(shown, 1);

    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(updates.size(), 60u);
    for (size_t i = 0; i < updates.size(); ++i) {
        EXPECT_EQ(updates[i], std::make_pair(int32_t{60}, static_cast<int32_t>(i + 1)));
    }
    ASSERT_EQ(replies.size(), 60u);
    EXPECT_EQ(replies.back().first, movie);
    EXPECT_FLOAT_EQ(replies.front().second, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(replies.back().second, 1.0f);
    ASSERT_EQ(panel.line_count(), 1u);
    EXPECT_EQ(panel.line_texts(0), (std::vector<std::string>{"Done", movie, " 60/60"}));
    panel.on_command(100.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(panel.line_texts(0)[0], "(Suspended)");
    panel.on_command(100.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(panel.line_texts(0)[0], "Running");
    media->set_clip_user(false, clip.ptr());
}

}  // namespace
