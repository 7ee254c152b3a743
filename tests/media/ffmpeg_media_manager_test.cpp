// Movies through the media manager: the per-file codec choice, opening as a movie media, and the
// pipelines' end with the manager.
#include <GL/glew.h>

#include "media/qel_ffmpegmedia.h"
#include "media/qel_mediamanager.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/modal_dialogs.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <fstream>
#include <thread>

namespace {

wxString settings_path(const std::string& file)
{
    return "/media/mediafilesettings/" + make_config_key(wxString::FromUTF8(file));
}

TEST(FfmpegCodecChoice, StoredChoicesAndPreferencesDecide)
{
    wxInitializer toolkit;
    temp_folder folder("codec_choice");
    const std::string movie = test_movie("h264_25.mp4");
    singleton_ref<qel_config> config;
    const struct {
        const char* stored;
        bool external;
    } stored[] = {{"external", true}, {"internal", false}, {"maybe", true}};
    for (const auto& row : stored) {
        config->set_string(settings_path(movie), "internal_externalcodec", row.stored);
        EXPECT_EQ(qel_ffmpegmedia::use_ffmpeg_for_file(movie), row.external) << row.stored;
        EXPECT_EQ(config->get_string(settings_path(movie), "filename", ""), wxString::FromUTF8(movie));
    }

    // Not decided yet: preferring the external codec (the default) stores that choice.
    config->set_string(settings_path(movie), "internal_externalcodec", "unknown");
    EXPECT_TRUE(qel_ffmpegmedia::use_ffmpeg_for_file(movie));
    EXPECT_EQ(config->get_string(settings_path(movie), "internal_externalcodec", ""), "external");

    // Neither preference: the operator is asked on the GUI thread, and the answer remembered
    // when asked to; elsewhere the external codec plays it and nothing is stored.
    config->set_bool("/media/avi/", "prefer_external", false);
    config->set_bool("/media/quicktime/", "prefer_external", false);
    config->set_string(settings_path(movie), "internal_externalcodec", "unknown");
    int asked = 0;
    struct internal_remembered : modal_dialogs {
        int& asked;
        explicit internal_remembered(int& count) : asked(count) {}
        codec_answer choose_codec(const codec_request&) override
        {
            ++asked;
            codec_answer answer;
            answer.external = false;
            answer.remember = true;
            return answer;
        }
    } dialogs(asked);
    qel_seam_filling<modal_dialogs> answering(modal_dialogs_seam, &dialogs);
    bool from_thread = false;
    std::thread([&] { from_thread = qel_ffmpegmedia::use_ffmpeg_for_file(movie); }).join();
    EXPECT_TRUE(from_thread);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(config->get_string(settings_path(movie), "internal_externalcodec", ""), "unknown");
    // Nor is it asked on the GUI thread outside the operator's own opening (a cue, a remote
    // command): the question would hold the frames.
    EXPECT_TRUE(qel_ffmpegmedia::use_ffmpeg_for_file(movie));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(config->get_string(settings_path(movie), "internal_externalcodec", ""), "unknown");
    {
        qel_ffmpegmedia::operator_opening by_hand;
        EXPECT_FALSE(qel_ffmpegmedia::use_ffmpeg_for_file(movie));
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(config->get_string(settings_path(movie), "internal_externalcodec", ""), "internal");

    // A file that is no movie is never offered, and leaves the settings alone.
    std::ofstream("words.avi") << "not a movie";
    const std::string words = folder.path() + "/words.avi";
    EXPECT_FALSE(qel_ffmpegmedia::use_ffmpeg_for_file(words));
    EXPECT_EQ(config->get_string(settings_path(words), "filename", "none"), "none");
}

class FfmpegMediaManagerTest : public gl_test {};

TEST_F(FfmpegMediaManagerTest, MoviesOpenAsMovieMediaAndEndWithTheManager)
{
    wxInitializer toolkit;
    temp_folder folder("ffmpeg_manager");
    const std::string movie = test_movie("mpeg4_2997.avi");
    singleton_ref<qel_config> config;
    singleton_ref<qel_heapmanager> heap;
    log_capture log;
    {
        qel_widgetregistry registry;
        qel_mediamanager manager;
        EXPECT_EQ(qel_mediamanager::media_type_of(wxString::FromUTF8(movie)), media_type_ffmpeg);
        qel_cached_media* media = manager.open_media(movie);
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media->get_type_id(), media_type_ffmpeg);
        EXPECT_EQ(media->frame_count, 60u);
        EXPECT_EQ(manager.movie_names, std::vector<std::string>{movie});
        EXPECT_EQ(manager.open_media(movie), media);
        // Its spare pipeline runs until the manager ends.
        EXPECT_EQ(qel_ffmpegmedia::live_pipelines(), 1);
        manager.recycle_frame_textures();
        EXPECT_EQ(qel_ffmpegmedia::live_pipelines(), 1);
    }
    EXPECT_EQ(qel_ffmpegmedia::live_pipelines(), 0);
    EXPECT_EQ(qel_ffmpegmedia::orphan_count(), 0u);
}

}  // namespace
