// The audio manager on the real PortAudio library, against ALSA's "null" device defined in a
// private ~/.asoundrc: no sound hardware is needed, and the stream runs for real.

#include "media/qel_audioemitter.h"
#include "media/qel_audiomanager.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

TEST(AudioNullDevice, StreamRunsAndDrivesTheClock)
{
    temp_folder folder("audio_null");
    {
        std::ofstream rc(folder.path() + "/.asoundrc");
        rc << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n"
              "pcm.orvella_null { type null }\n";
    }
    // ALSA reads ~/.asoundrc; JACK is not asked to start a server.
    setenv("HOME", folder.path().c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);

    {
        singleton_ref<qel_audiomanager> manager;
        ASSERT_TRUE(manager->stream_open()) << "no stream on the null device";
        const std::vector<std::string> outputs = manager->get_device_names(false);
        ASSERT_FALSE(outputs.empty());
        EXPECT_GE(manager->channel_count(), 1);
        EXPECT_EQ(manager->stream_sample_rate(), 44100);

        // The mixer runs on the device's thread: a source pushed into channel 0 is drained.
        qel_audioemitter emitter;
        emitter.set_format(1, 44100);
        std::vector<int16_t> tone(4410, 1000);
        emitter.write(1, 0, tone.size() * 2, tone.data(), 1.0);
        // The stream clock moves on.
        const double start = manager->clock_ms();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (manager->clock_ms() - start < 50 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(manager->clock_ms() - start, 50);
        manager->reset_emitter(emitter.emitter_id());
    }
    singleton_ref<qel_config> config;
    EXPECT_EQ(config->get_int("/audiomanager/out/", "samplerate", 0), 44100);
}

}  // namespace
