// The recorder's two threads under load: the GUI side posts frames as fast as it can, starts and
// stops recordings, while the worker compresses. Every posted frame is either written or counted
// as dropped, and each file holds exactly the frames written for it.

#include "compositing/qel_render_avirecorder.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int counted_frames(const std::string& path)
{
    FILE* pipe = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                        "-of csv=p=0 '" + path + "'").c_str(),
                       "r");
    if (!pipe) {
        return -1;
    }
    // A stream of no frames counts "N/A".
    char text[32] = {};
    int frames = -1;
    if (fscanf(pipe, "%31s", text) == 1) {
        frames = std::string(text) == "N/A" ? 0 : std::atoi(text);
    }
    const int status = pclose(pipe);
    return status == 0 ? frames : -1;
}

TEST(AviRecorderThreads, EveryPostedFrameIsWrittenOrCountedAsDropped)
{
    temp_folder folder("orvella_recorder");
    {
        singleton_ref<qel_config> config;
    }
    qel_render_avirecorder recorder;
    recorder.set_codec_chooser([](avi_codec& codec) {
        codec = avi_codec::ffv1;
        return true;
    });
    for (int take = 0; take < 3; ++take) {
        const std::string path = folder.path() + "/take" + std::to_string(take) + ".avi";
        const uint32_t width = 64 + 16 * static_cast<uint32_t>(take);  // every take has its own frame size
        ASSERT_EQ(recorder.start(path, width, 48, 25), qel_render_avirecorder::start_result::started);
        std::vector<uint8_t> frame(recorder.frame_size());
        const int posted = 300;
        for (int n = 0; n < posted; ++n) {
            std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(n));
            ASSERT_TRUE(recorder.post_frame(frame.data(), frame.size()));
        }
        // The last take ends while frames may still wait or be written (on a busy machine the
        // worker may not have taken one yet).
        const bool waited = take < 2;
        if (waited) {
            ASSERT_TRUE(recorder.wait_until_written(std::chrono::seconds(60)));
        }
        ASSERT_TRUE(recorder.stop());
        const uint64_t written = recorder.frames_written();
        EXPECT_EQ(written + recorder.frames_dropped(), static_cast<uint64_t>(posted));
        if (waited) {
            EXPECT_GE(written, 1u);
        }
        EXPECT_EQ(counted_frames(path), static_cast<int>(written));
    }
}

}  // namespace
