// The sound path without hardware: the byte ring, the channel buffers (queueing, merging, mixing
// with volume ramps) and the audio manager on a fake device.

#include "media/qel_audio_ring.h"
#include "media/qel_audioemitter.h"
#include "media/qel_audiomanager.h"
#include "media/qel_channelaudiobuffer.h"
#include "shell/qel_config.h"
#include "tests/media/fake_audio_device.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <thread>

namespace {

TEST(AudioRing, WrapsAndKeepsOrderBetweenTwoThreads)
{
    qel_audio_ring ring(1000);
    EXPECT_EQ(ring.size(), 1024u);
    EXPECT_EQ(ring.write_available(), 1024u);
    std::vector<uint8_t> big(1500, 7);
    EXPECT_EQ(ring.write(big.data(), big.size()), 1024u);
    EXPECT_EQ(ring.write_available(), 0u);
    std::vector<uint8_t> out(600);
    EXPECT_EQ(ring.read(out.data(), 600), 600u);
    EXPECT_EQ(ring.read_available(), 424u);

    // A producer and a consumer thread: every byte arrives once, in order.
    qel_audio_ring shared(256);
    constexpr uint32_t total = 200000;
    std::thread producer([&shared] {
        uint32_t next = 0;
        while (next < total) {
            uint8_t piece[37];
            size_t n = 0;
            for (; n < sizeof piece && next + n < total; ++n) {
                piece[n] = static_cast<uint8_t>((next + n) * 31);
            }
            next += static_cast<uint32_t>(shared.write(piece, n));
        }
    });
    uint32_t received = 0;
    bool in_order = true;
    while (received < total) {
        uint8_t piece[53];
        const size_t n = shared.read(piece, sizeof piece);
        for (size_t i = 0; i < n; ++i) {
            in_order = in_order && piece[i] == static_cast<uint8_t>((received + i) * 31);
        }
        received += static_cast<uint32_t>(n);
    }
    producer.join();
    EXPECT_TRUE(in_order);
}

TEST(ChannelAudioBuffer, RingSizeFollowsLatencyAndRate)
{
    EXPECT_EQ(qel_channelaudiobuffer::ring_bytes_for(0.02, 44100), 8192u);
    EXPECT_EQ(qel_channelaudiobuffer::ring_bytes_for(0.1, 44100), 16384u);
    EXPECT_EQ(qel_channelaudiobuffer::ring_bytes_for(0.0, 48000), 8192u);
}

std::vector<int16_t> constant(size_t count, int16_t value)
{
    return std::vector<int16_t>(count, value);
}

TEST(ChannelAudioBuffer, OverflowQueuesAndMovesBackIntoTheRing)
{
    qel_channelaudiobuffer buffer(4096);
    buffer.read(1, 1.0, constant(3000, 100).data(), 3000);
    qel_channelaudiobuffer::source_state state;
    ASSERT_TRUE(buffer.inspect(1, state));
    EXPECT_EQ(state.ring_bytes, 4096u);
    EXPECT_EQ(state.queued_chunks, 1u);
    EXPECT_EQ(state.queued_bytes, 1904u);

    // Not enough room for the chunk yet: the new samples queue behind it.
    std::vector<int16_t> out(1024);
    buffer.mix(out.data(), 900);  // frees 1800 bytes
    buffer.read(1, 1.0, constant(10, 5).data(), 10);
    ASSERT_TRUE(buffer.inspect(1, state));
    EXPECT_EQ(state.queued_chunks, 2u);
    // More than 1904 bytes free: the chunk moves in first, then what fits of the new samples.
    buffer.mix(out.data(), 100);
    buffer.read(1, 1.0, constant(10, 5).data(), 10);
    ASSERT_TRUE(buffer.inspect(1, state));
    EXPECT_EQ(state.queued_chunks, 0u);
    EXPECT_EQ(state.ring_bytes, 4096u - 2000u + 1904u + 20u + 20u);
}

TEST(ChannelAudioBuffer, LongQueueIsCrossFadedIntoOne)
{
    qel_channelaudiobuffer buffer(1024);
    // Fill the ring, then queue chunks of 100 samples: first half at 1000, second half at 3000.
    buffer.read(7, 1.0, constant(512, 0).data(), 512);
    for (int i = 0; i < 9; ++i) {
        buffer.read(7, 1.0, constant(100, i < 5 ? 1000 : 3000).data(), 100);
    }
    qel_channelaudiobuffer::source_state state;
    ASSERT_TRUE(buffer.inspect(7, state));
    EXPECT_EQ(state.queued_chunks, 9u);  // nine: not merged
    buffer.read(7, 1.0, constant(100, 3000).data(), 100);
    ASSERT_TRUE(buffer.inspect(7, state));
    // Ten chunks of 200 bytes: two equal halves of 1000 bytes become 500 samples, in 512-byte chunks.
    EXPECT_EQ(state.queued_bytes, 1000u);
    EXPECT_EQ(state.queued_chunks, 2u);
    EXPECT_EQ(state.merged_chunks, 2);

    // Played back: it starts at the first half's level and ends near the second's (a cross-fade
    // whose level is not halved).
    std::vector<int16_t> out(512);
    buffer.mix(out.data(), 512);  // the zeros
    buffer.read(7, 1.0, nullptr, 0);
    ASSERT_TRUE(buffer.inspect(7, state));
    EXPECT_EQ(state.ring_bytes, 1000u);
    EXPECT_EQ(state.merged_chunks, 0);
    buffer.mix(out.data(), 500);
    EXPECT_EQ(out[0], 1000);
    EXPECT_NEAR(out[250], 2000, 2);
    EXPECT_NEAR(out[499], 1000 + 2000 * 499 / 500.0, 2);
}

TEST(ChannelAudioBuffer, MixFadesOnUnderflowAndVolumeChangesAndSaturates)
{
    qel_channelaudiobuffer buffer(8192);
    std::vector<int16_t> out(1024);

    // A ring of 100 samples (previous volume 1 after a full buffer): the 100 fade out, then zeros.
    buffer.read(1, 1.0, constant(1024, 1000).data(), 1024);
    buffer.mix(out.data(), 1024);  // fade in from 0
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[512], 500);
    buffer.read(1, 1.0, constant(1024, 1000).data(), 1024);
    buffer.mix(out.data(), 1024);  // steady at 1
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1023], 1000);
    buffer.read(1, 1.0, constant(100, 1000).data(), 100);
    buffer.mix(out.data(), 1024);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[99], static_cast<int16_t>(std::trunc(1000 * (1.0 - 99.0 / 1024))));
    EXPECT_EQ(out[100], 0);
    EXPECT_EQ(out[1023], 0);

    // Volume 1 to 0 between two mixes: a linear ramp down over the next buffer.
    buffer.read(1, 1.0, constant(1024, 1000).data(), 1024);
    buffer.mix(out.data(), 1024);
    buffer.read(1, 1.0, constant(1024, 1000).data(), 1024);
    buffer.mix(out.data(), 1024);
    buffer.read(1, 0.0, constant(1024, 1000).data(), 1024);
    buffer.mix(out.data(), 1024);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[256], 750);
    EXPECT_EQ(out[1023], static_cast<int16_t>(std::trunc(1000 * (1.0 / 1024))));

    // Two loud sources saturate at the 16-bit range instead of wrapping round.
    qel_channelaudiobuffer loud(8192);
    for (int round = 0; round < 2; ++round) {
        loud.read(1, 1.0, constant(1024, 30000).data(), 1024);
        loud.read(2, 1.0, constant(1024, 30000).data(), 1024);
        loud.read(3, 1.0, constant(1024, -30000).data(), 1024);
        loud.read(4, 1.0, constant(1024, -30000).data(), 1024);
        loud.read(5, 1.0, constant(1024, -30000).data(), 1024);
        loud.mix(out.data(), 1024);
    }
    // The sum is taken whole, whatever the order of the sources.
    EXPECT_EQ(out[10], -30000);
    qel_channelaudiobuffer high(8192);
    for (int round = 0; round < 2; ++round) {
        high.read(1, 1.0, constant(1024, 30000).data(), 1024);
        high.read(2, 1.0, constant(1024, 30000).data(), 1024);
        high.mix(out.data(), 1024);
    }
    EXPECT_EQ(out[10], 32767);
}

TEST(ChannelAudioBuffer, FinishedSourceFadesOutAndIsRemoved)
{
    qel_channelaudiobuffer buffer(8192);
    std::vector<int16_t> out(1024);
    buffer.read(1, 1.0, constant(2048, 1000).data(), 2048);
    buffer.read(2, 1.0, constant(2048, 10).data(), 2048);
    buffer.mix(out.data(), 1024);
    buffer.reset_source(1);
    // Pushed while finished: dropped.
    buffer.read(1, 1.0, constant(1024, 1000).data(), 1024);
    buffer.mix(out.data(), 1024);
    EXPECT_EQ(out[0], 1000 + 10);
    EXPECT_EQ(out[512], 500 + 10);
    EXPECT_EQ(buffer.source_count(), 1u);
    // A push after the removal starts a fresh record with an empty ring.
    buffer.read(1, 1.0, constant(10, 3).data(), 10);
    qel_channelaudiobuffer::source_state state;
    ASSERT_TRUE(buffer.inspect(1, state));
    EXPECT_EQ(state.ring_bytes, 20u);
    EXPECT_FALSE(state.finished);
}

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qel_audiomanager::set_device_factory([this] {
            auto made = std::make_unique<fake_audio_device>();
            device = made.get();
            device->listed = listed;
            device->default_output = default_output;
            device->default_input = default_input;
            device->refuse_input = refuse_input;
            return made;
        });
    }
    void TearDown() override { qel_audiomanager::set_device_factory(nullptr); }

    temp_folder folder{"audio_manager"};
    std::vector<audio_device_info> listed = {fake_audio_device::entry("Speakers", 0, 2),
                                             fake_audio_device::entry("Microphone", 1, 0),
                                             fake_audio_device::entry("Interface", 2, 8)};
    int default_output = 0;
    int default_input = 1;
    bool refuse_input = false;
    fake_audio_device* device = nullptr;
};

TEST_F(AudioManagerTest, FirstStartOpensTheDefaultsAndStoresThem)
{
    {
        singleton_ref<qel_audiomanager> manager;
        ASSERT_TRUE(manager->stream_open());
        EXPECT_EQ(device->opened_rate, 44100);
        EXPECT_EQ(device->opened_output.latency, 0.1);
        EXPECT_TRUE(device->had_input);
        EXPECT_EQ(manager->current_position(false), 0);
        EXPECT_EQ(manager->current_position(true), 0);
        EXPECT_EQ(manager->channel_count(), 2);
        EXPECT_EQ(manager->get_device_names(false),
                  (std::vector<std::string>{"Speakers    (Fake)", "Interface    (Fake)"}));
        EXPECT_EQ(manager->get_device_names(true),
                  (std::vector<std::string>{"Microphone    (Fake)", "Interface    (Fake)"}));
        EXPECT_EQ(manager->get_sample_rates(1), (std::vector<std::string>{"44100", "48000"}));
        EXPECT_TRUE(manager->get_sample_rates(2).empty());

        // The clock runs on the stream's time from the start.
        device->run(44100);
        EXPECT_NEAR(manager->clock_ms(), 1000.0, 1e-6);

        EXPECT_EQ(manager->open_stream(2, 0, 48000, 0.05), audio_device::invalid_device);
        EXPECT_FALSE(manager->stream_open());
        EXPECT_EQ(manager->channel_count(), 0);
        EXPECT_EQ(manager->current_position(false), -1);
        EXPECT_EQ(manager->current_position(true), -1);
        EXPECT_EQ(manager->open_stream(1, 1, 48000, 0.05), 0);
        EXPECT_EQ(manager->channel_count(), 8);
        manager->close_stream();
        EXPECT_EQ(manager->channel_count(), 0);
        EXPECT_EQ(manager->current_position(false), -1);
        EXPECT_EQ(manager->open_stream(1, 0, 48000, 0.05), 0);
    }
    singleton_ref<qel_config> config;
    EXPECT_EQ(config->get_int("/audiomanager/out/", "samplerate", -5), 48000);
    EXPECT_EQ(config->get_int("/audiomanager/out/", "device", -5), 1);
    EXPECT_EQ(config->get_int("/audiomanager/in/", "device", -5), 0);
    EXPECT_DOUBLE_EQ(config->get_double("/audiomanager/out/", "latency", -5), 0.05);
}

TEST_F(AudioManagerTest, WithoutInputDevicesTheOutputStillOpens)
{
    // No input device at all, or inputs but none of them the default.
    for (bool any_input : {false, true}) {
        if (!any_input) {
            listed = {fake_audio_device::entry("Speakers", 0, 2)};
        }
        default_input = -1;
        singleton_ref<qel_audiomanager> manager;
        ASSERT_TRUE(manager->stream_open());
        EXPECT_FALSE(device->had_input);
        EXPECT_EQ(manager->current_position(true), -1);
        // An input position past the list is refused while inputs exist.
        EXPECT_EQ(manager->open_stream(0, 5, 44100, 0.1), any_input ? audio_device::invalid_device : 0);
        listed = {fake_audio_device::entry("Speakers", 0, 2), fake_audio_device::entry("Microphone", 1, 0)};
    }
}

TEST_F(AudioManagerTest, AnInputThatWillNotOpenCostsOnlyTheInput)
{
    refuse_input = true;
    singleton_ref<qel_audiomanager> manager;
    ASSERT_TRUE(manager->stream_open());
    EXPECT_FALSE(device->had_input);
    EXPECT_EQ(manager->current_position(true), -1);
    EXPECT_EQ(manager->current_position(false), 0);
}

TEST_F(AudioManagerTest, WithoutOutputOrWithSoundOffTheClockIsAStopwatch)
{
    for (bool sound_off : {false, true}) {
        if (sound_off) {
            singleton_ref<qel_config> config;
            config->set_bool("/audiomanager/out/", "open_audio", false);
        } else {
            listed = {fake_audio_device::entry("Microphone", 1, 0)};
        }
        singleton_ref<qel_audiomanager> manager;
        EXPECT_FALSE(manager->stream_open());
        EXPECT_TRUE(manager->get_device_names(false).empty());
        EXPECT_EQ(manager->channel_count(), 0);
        const double before = manager->clock_ms();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GE(manager->clock_ms() - before, 19.0);
        // Pushes go nowhere.
        manager->push_samples(0, 1, 1.0, constant(10, 1).data(), 10);
    }
}

TEST_F(AudioManagerTest, EmitterResamplesToTheStreamRateAndSplitsChannels)
{
    singleton_ref<qel_audiomanager> manager;
    ASSERT_TRUE(manager->stream_open());
    qel_audioemitter emitter;
    emitter.set_format(2, 22050);
    // 0.1 s of a 1 kHz tone on the left, silence on the right, twice the stream's buffer length.
    std::vector<int16_t> samples(2 * 22050);
    for (int k = 0; k < 22050; ++k) {
        samples[2 * k] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 1000 * k / 22050.0));
        samples[2 * k + 1] = 0;
    }
    emitter.write(2, 0, samples.size() * 2, samples.data(), 1.0);
    device->run(1024);  // fade-in
    const auto out = device->run(4410);
    int crossings = 0;
    int16_t peak = 0;
    for (size_t k = 1; k < out[0].size(); ++k) {
        crossings += (out[0][k - 1] < 0) != (out[0][k] < 0);
        peak = std::max<int16_t>(peak, out[0][k]);
    }
    EXPECT_NEAR(crossings / 2.0 / 0.1, 1000.0, 20.0);
    EXPECT_NEAR(peak, 10000, 600);
    EXPECT_EQ(*std::max_element(out[1].begin(), out[1].end()), 0);
    // Finished: the next buffer fades it out, then it is gone.
    manager->reset_emitter(emitter.emitter_id());
    device->run(1024);
    const auto after = device->run(1024);
    EXPECT_EQ(*std::max_element(after[0].begin(), after[0].end()), 0);
}

TEST_F(AudioManagerTest, SixChannelSoundGoesToSixOutputsFromTheClipsChannel)
{
    default_output = 2;  // the eight-channel interface
    singleton_ref<qel_audiomanager> manager;
    ASSERT_EQ(manager->channel_count(), 8);
    qel_audioemitter emitter;
    // Resampled from 48000 to the stream's 44100, each channel on its own.
    emitter.set_format(6, 48000);
    EXPECT_TRUE(emitter.six_channels);
    EXPECT_FALSE(emitter.resampling_failed);
    std::vector<int16_t> samples(6 * 9600);
    for (size_t k = 0; k < 9600; ++k) {
        for (int c = 0; c < 6; ++c) {
            samples[6 * k + c] = static_cast<int16_t>(1000 * (c + 1));
        }
    }
    emitter.write(6, 2, samples.size() * 2, samples.data(), 1.0);
    device->run(1024);
    const auto out = device->run(1024);
    EXPECT_EQ(out[0][500], 0);
    EXPECT_EQ(out[1][500], 0);
    for (int c = 0; c < 6; ++c) {
        EXPECT_NEAR(out[2 + c][500], 1000 * (c + 1), 2) << c;
    }
}

}  // namespace
