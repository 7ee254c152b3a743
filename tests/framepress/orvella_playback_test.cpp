// What framepress writes, played by orvella: a movie set to the "Internal Codec" whose cache
// folder framepress filled opens as cached, plays every frame from those chunks (their bar codes
// read back from the textures) and its chunks are left as framepress wrote them.

#include <GL/glew.h>

#include "framepress/qelse_compressthread.h"
#include "media/compression_settings.h"
#include "media/qel_loadedchunk.h"
#include "media/qel_mediamanager.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "tests/media/cache_playback.h"
#include "tests/support/file_text.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"
#include "widgets/qel_widgetregistry.h"
#include "tests/support/media_test_seams.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <memory>
#include <string>

namespace {

// Gives each test a temporary cache folder, a saved configuration that names the movie for the
// internal codec, and an answer to the compression question that confirms and counts. TearDown
// releases these in the reverse of SetUp's order, so the folder outlives the configuration and
// heap references.
class OrvellaPlayback : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // A skip in the base only returns from the base, so the rest has to be left out here.
        // TearDown still runs then, and its resets of null pointers do nothing.
        if (IsSkipped()) {
            return;
        }
        movie = test_movie("mpeg4_2997.avi");  // 160 x 120, 60 frames at 30000/1001
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("framepress_playback");
        config = std::make_unique<singleton_ref<qel_config>>();
        heap = std::make_unique<singleton_ref<qel_heapmanager>>();
        set_internal_codec_cache(**config, folder->path() + "/cache/", {movie});
        // The encoder reads the saved file, so the settings must be on disk before a job runs.
        ASSERT_TRUE((*config)->save_now());
        answer_compression_settings([this](const compression_settings_request&) {
            ++questions;
            compression_settings_answer answer;
            answer.confirmed = true;
            return answer;
        });
    }

    void TearDown() override
    {
        // The handler holds a pointer to this fixture, so it goes first.
        answer_compression_settings(nullptr);
        clear_loaded_chunks();
        heap.reset();
        config.reset();
        folder.reset();
        toolkit.reset();
        gl_test::TearDown();
    }

    std::string movie;
    std::unique_ptr<wxInitializer> toolkit;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<singleton_ref<qel_config>> config;
    std::unique_ptr<singleton_ref<qel_heapmanager>> heap;
    int questions = 0;
};

}  // namespace

TEST_F(OrvellaPlayback, InternalCodecMoviePlaysFromTheEncodersChunks)
{
    // framepress fills the cache folder from the settings orvella saved.
    qelse_joblist jobs;
    // The job is run on this thread without the worker; a list that is not running would cancel
    // it.
    jobs.running = true;
    qelse_events silent;
    qelse_compressthread encoder(jobs, silent);
    qelse_job job;
    job.path = movie;
    job.quality = qelse_quality_high;
    ASSERT_EQ(encoder.encode_job(job), qelse_message_no_error);
    // The folder is the movie's file name without its dot. 60 frames at 50 a chunk give __0 with
    // 50 frames and __50 with 10.
    const std::string cache = folder->path() + "/cache/mpeg4_2997avi/";
    const std::string first_chunk = read_file_text(cache + "__0.qlc");
    const std::string second_chunk = read_file_text(cache + "__50.qlc");
    // Two empty texts would compare equal at the end and prove nothing.
    ASSERT_FALSE(second_chunk.empty());

    log_capture log;
    qel_widgetregistry registry;
    qel_mediamanager manager;
    owned_clip clip;
    qel_cached_media* media = manager.open_media(movie);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->get_frame_count(), 60u);
    EXPECT_TRUE(missing_chunks().empty());
    EXPECT_TRUE(media->cached.load());
    media->set_clip_user(true, clip.ptr());
    // Drops what opening may have loaded, so the frames played below come from the chunk files.
    clear_loaded_chunks();
    EXPECT_EQ(play(manager, media, clip, 0.0, 1.0, 60, true), expected_codes(60, 0.0, 1.0, 60));
    // Backwards in steps of two, 59, 57 and so on to 1, which crosses from the second chunk into
    // the first.
    EXPECT_EQ(play(manager, media, clip, 59.0, -2.0, 30, true), expected_codes(60, 59.0, -2.0, 30));
    // The chunks carry round(1e6 / (30000 / 1001)) microseconds per frame.
    EXPECT_NEAR(media->get_ms_per_frame(), 33.367, 0.0005);
    media->set_clip_user(false, clip.ptr());

    // Nothing was built again.
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(read_file_text(cache + "__0.qlc"), first_chunk);
    EXPECT_EQ(read_file_text(cache + "__50.qlc"), second_chunk);
}
