// The frame timer's clock follows the sound stream while one is open.
#include "media/qel_audiomanager.h"
#include "app/qel_glcanvas.h"
#include "shell/qel_config.h"
#include "tests/media/fake_audio_device.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameClock, FollowsTheAudioStreamWhileOneIsOpen)
{
    temp_folder folder("frame_clock");
    fake_audio_device* device = nullptr;
    qel_audiomanager::set_device_factory([&device] {
        auto made = std::make_unique<fake_audio_device>();
        made->listed = {fake_audio_device::entry("Speakers", 0, 2)};
        made->default_output = 0;
        device = made.get();
        return made;
    });
    {
        singleton_ref<qel_audiomanager> audio;
        ASSERT_TRUE(audio->stream_open());
        EXPECT_EQ(frame_clock_ms(), 0);
        // The stream's clock runs 2.5 s on while the stopwatch barely moves.
        device->run(44100 * 5 / 2);
        EXPECT_EQ(frame_clock_ms(), 2500);
        // Without a stream: the stopwatch, from where the manager started.
        audio->close_stream();
        EXPECT_LT(frame_clock_ms(), 2500);
    }
    qel_audiomanager::set_device_factory(nullptr);
}

}  // namespace
