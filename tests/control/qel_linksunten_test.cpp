// The generators panel: the spectrum and its bands, how fast the band bars may move, the tempo by
// tapping, and a click track played into a fake sound input, whose tempo the BPM detector finds and
// whose beats the beat slider follows.
#include "control/qel_linksunten.h"

#include "media/qel_audiomanager.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/media/fake_audio_device.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

class generators_test : public ::testing::Test {
protected:
    void SetUp() override { frame_time = 100000; }

    temp_folder folder{"orvella_linksunten"};
    singleton_ref<qel_config> config;
    std::unique_ptr<qel_widgetregistry> registry = std::make_unique<qel_widgetregistry>();
};

TEST_F(generators_test, bands_widen_quadratically_over_the_spectrum)
{
    const std::vector<int> widths = band_widths(17);
    EXPECT_EQ(std::vector<int>(widths.begin() + 1, widths.end()),
              (std::vector<int>{1, 3, 7, 11, 18, 25, 34, 44, 56, 69, 83, 99, 116, 135, 155, 176}));
    EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), 1032);

    // The transform against the plain sum, on noise.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-32768, 32767);
    std::vector<int16_t> samples(1024);
    for (int16_t& s : samples) {
        s = static_cast<int16_t>(noise(random));
    }
    float magnitudes[1024];
    spectrum_1024(samples.data(), magnitudes);
    for (int k : {0, 1, 37, 511, 512, 1000}) {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < 1024; ++n) {
            sum += static_cast<double>(samples[static_cast<size_t>(n)]) * std::polar(1.0, -2.0 * M_PI * k * n / 1024.0);
        }
        EXPECT_NEAR(magnitudes[k], std::abs(sum), std::abs(sum) * 1e-5 + 1e-2) << k;
    }
}

TEST_F(generators_test, band_bars_rise_at_most_five_damping_steps_and_fall_at_most_one_per_block)
{
    qel_linksunten panel;
    ASSERT_EQ(panel.slider_count(), 17);
    EXPECT_EQ(panel.band_slider(0)->get_address(), "/qel/audiochannel/dampcontroller");
    EXPECT_EQ(panel.band_slider(16)->get_address(), "/qel/audiochannel15");
    // The damp controller at 0.5: m = 0.05.
    panel.band_slider(0)->set_value(0.5f);
    panel.tick();
    std::vector<int16_t> loud(1024);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-30000, 30000);
    for (int16_t& s : loud) {
        s = static_cast<int16_t>(noise(random));
    }
    const std::vector<int16_t> silence(1024, 0);
    const float rises[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (float expected : rises) {
        ASSERT_TRUE(panel.analyse_audio(loud.data()));
        panel.tick();
        EXPECT_NEAR(panel.band_slider(8)->get_value(), expected, 1e-5);
    }
    for (float expected : {0.95f, 0.9f, 0.85f}) {
        panel.analyse_audio(silence.data());
        panel.tick();
        // Every band of more than one bin took the noise in full (the first holds the mean alone).
        for (int band = 2; band <= 16; ++band) {
            EXPECT_NEAR(panel.band_slider(band)->get_value(), expected, 1e-5) << band;
        }
    }
}

TEST_F(generators_test, without_the_analyser_there_are_no_band_sliders_and_nothing_is_analysed)
{
    config->set_bool("/generators/", "openaudioanalyzer", false);
    qel_linksunten panel;
    EXPECT_EQ(panel.slider_count(), 0);
    const std::vector<int16_t> silence(1024, 0);
    EXPECT_FALSE(panel.analyse_audio(silence.data()));
    // The beat slider still exists and can be addressed.
    EXPECT_EQ(panel.beat_slider.get_address(), "/qel/beatslider");
}

TEST_F(generators_test, six_taps_give_the_tempo_and_ten_quiet_seconds_start_over)
{
    config->set_int("/generators/", "beatdetectiontype", qel_linksunten::tempo_tap);
    qel_linksunten panel;
    const int64_t start = frame_time.load();
    for (int i = 0; i < 5; ++i) {
        frame_time = start + i * 500;
        panel.tap_button.set_value(1.0f);
    }
    EXPECT_EQ(panel.beat_detection_value(), 60.0f);
    frame_time = start + 2500;
    panel.tap_button.set_value(1.0f);
    EXPECT_FLOAT_EQ(panel.beat_detection_value(), 120.0f);
    // A release is no tap.
    panel.tap_button.set_value(0.0f);
    EXPECT_EQ(panel.tap_times.size(), 6u);
    frame_time = start + 2500 + 10001;
    EXPECT_FLOAT_EQ(panel.beat_detection_value(), 120.0f);
    EXPECT_TRUE(panel.tap_times.empty());
}

TEST_F(generators_test, a_click_track_at_120_bpm_gives_its_tempo_and_one_beat_per_click)
{
    fake_audio_device* device = nullptr;
    qel_audiomanager::set_device_factory([&device] {
        auto made = std::make_unique<fake_audio_device>();
        made->listed = {fake_audio_device::entry("Speakers", 0, 2), fake_audio_device::entry("Microphone", 1, 0)};
        made->default_output = 0;
        made->default_input = 1;
        device = made.get();
        return made;
    });
    {
        singleton_ref<qel_audiomanager> audio;
        ASSERT_TRUE(audio->stream_open());
        ASSERT_TRUE(device->had_input);
        qel_linksunten panel;
        // The tempo status makes the detector once a stream runs.
        panel.show_auto_bpm();

        // 20 s of clicks: a 10 ms burst of a decaying 2 kHz tone every 500 ms.
        const int rate = 44100;
        std::vector<int16_t> track(static_cast<size_t>(rate) * 20, 0);
        for (size_t click = 0; click < track.size(); click += rate / 2) {
            for (int i = 0; i < rate / 100 && click + i < track.size(); ++i) {
                const double decay = std::exp(-i / 80.0);
                track[click + static_cast<size_t>(i)] =
                    static_cast<int16_t>(28000.0 * decay * std::sin(2.0 * M_PI * 2000.0 * i / rate));
            }
        }
        std::vector<int16_t> left(1024);
        std::vector<int16_t> right(1024);
        int16_t* outputs[2] = {left.data(), right.data()};
        for (size_t at = 0; at + 1024 <= track.size(); at += 1024) {
            const int16_t* inputs[1] = {track.data() + at};
            device->fill(inputs, outputs, 1024);
        }
        const float bpm = panel.beat_detection_value();
        EXPECT_NEAR(bpm, 120.0f, 2.0f);

        // Eight seconds of frames, from half way between two beats: the beat slider starts its
        // ramp once per click.
        int beats = 0;
        panel.advance_beat_slider();
        panel.beat_slider.set_value(0.5f);
        float last = panel.beat_slider.get_value();
        for (int frame = 0; frame < 200; ++frame) {
            frame_time += 40;
            panel.advance_beat_slider();
            const float now = panel.beat_slider.get_value();
            if (now < last) {
                ++beats;
            }
            last = now;
        }
        EXPECT_EQ(beats, 16);
    }
    qel_audiomanager::set_device_factory(nullptr);
}

}  // namespace
