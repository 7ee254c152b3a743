// A clip's sound: the volume the faders above it allow, the times the movie's decoder reads, and,
// with the tone movie playing through the fake sound device, what the clip's volume, channel and
// the audio delay do to the samples the device receives.
#include "tests/compositing/compositing_scene.h"

#include "compositing/qel_render.h"
#include "media/qel_audiomanager.h"
#include "media/qel_ffmpegdecoder.h"
#include "media/qel_ffmpegmedia.h"
#include "shell/qel_heapmanager.h"
#include "tests/media/fake_audio_device.h"
#include "tests/support/test_movies.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

class clip_audio : public compositing_scene {
protected:
    void TearDown() override
    {
        if (!IsSkipped()) {
            clips.clear();
            tracks.reset();
            render.reset();
        }
        compositing_scene::TearDown();
    }

    void set_setting(const char* path, const char* key, bool on)
    {
        singleton_ref<qel_config> config;
        config->set_bool(path, key, on);
    }

    std::unique_ptr<qel_render> render;
};

TEST_F(clip_audio, the_volume_is_the_smallest_fader_above_the_clip)
{
    render = std::make_unique<qel_render>();
    qel_layer& layer = show(&make_media(8, 8, 10, solid(rgba8{})), 0);
    qel_clip& clip = *layer.get_clip().get();
    qel_clip& unshown = make_clip(&make_media(8, 8, 10, solid(rgba8{})));
    struct row {
        const char* what;
        bool cascade;
        bool silent_if_no_layer;
        float layer_opacity;
        float track;
        float render_opacity;
        double shown_volume;
        double unshown_volume;
    };
    const row rows[] = {
        {"cascade: the layer's opacity is the smallest", true, true, 0.5f, 0.8f, 1.0f, 0.5, 0.0},
        {"cascade: the track's fader is the smallest", true, true, 0.7f, 0.25f, 1.0f, 0.25, 0.0},
        {"cascade: the renderer's opacity, also without a layer", true, false, 1.0f, 1.0f, 0.3f, 0.3, 0.3},
        {"no cascade: the clip's own volume", false, true, 0.1f, 0.1f, 0.1f, 0.9, 0.0},
        {"no cascade, a clip without layer may sound", false, false, 0.1f, 0.1f, 0.1f, 0.9, 0.9},
    };
    for (const row& r : rows) {
        set_setting("/audiomanager/clips/", "silent_if_no_layer", r.silent_if_no_layer);
        for (qel_clip* c : {&clip, &unshown}) {
            c->cascading_fade.set_value(r.cascade ? 1.0f : 0.0f);
            c->set_audio_volume(0.9);
        }
        layer.opacity.set_value(r.layer_opacity);
        track(0).qel_widget::set_value(r.track);
        render->opacity.set_value(r.render_opacity);
        // What the decoder reads is published by the GUI thread, at the latest with the next frame.
        clip.publish_sync_state();
        unshown.publish_sync_state();
        EXPECT_NEAR(clip.get_audio_volume(), r.shown_volume, 1e-6) << r.what;
        EXPECT_NEAR(unshown.get_audio_volume(), r.unshown_volume, 1e-6) << r.what;
    }
}

TEST_F(clip_audio, the_decoder_reads_the_clip_time_and_each_wrap_once)
{
    qel_clip& empty = make_clip(nullptr);
    double position = 5.0;
    double jump = 5.0;
    double frame = 5.0;
    empty.get_sync_times(&position, &jump, &frame);
    EXPECT_EQ(position, 0.0);
    EXPECT_EQ(jump, -1.0);
    EXPECT_EQ(frame, 5.0) << "untouched without media";

    // Ten frames of 40 ms, looping between frames 2 and 6: a wrap at speed 1 reports the in-point's
    // time, at speed -1 the out-point's, once each.
    for (const auto& [speed, expected_jump] : {std::pair{1.0f, 0.2 * 400.0}, std::pair{-1.0f, 0.6 * 400.0}}) {
        qel_layer& layer = show(&make_media(8, 8, 10, solid(rgba8{})), 0);
        qel_clip& clip = *layer.get_clip().get();
        clip.keyin.set_value(0.2f);
        clip.keyout.set_value(0.6f);
        clip.set_speed(speed);
        clip.set_mode_by_name("loop");
        clip.rewind_to_keyin();
        // A jump is reported for the step that wrapped, and only for it.
        int wraps = 0;
        for (int k = 0; k < 16; ++k) {
            const float before = clip.position.value;
            next_frame();
            mix();
            const bool wrapped = speed > 0.0f ? clip.position.value < before : clip.position.value > before;
            clip.get_sync_times(&position, &jump, &frame);
            EXPECT_NEAR(position, clip.position.value * 400.0, 1e-3);
            EXPECT_EQ(frame, clip.current_frame);
            EXPECT_EQ(jump >= 0.0, wrapped) << "speed " << speed << " step " << k;
            if (wrapped) {
                ++wraps;
                EXPECT_NEAR(jump, expected_jump, 1e-3) << "speed " << speed;
            }
        }
        // 13 of the 16 frames advance, over a loop of 4 frames.
        EXPECT_GE(wraps, 3) << "speed " << speed;
        clips.clear();
    }
}

// The tone movie played through the decoder into the fake device.
class clip_sound : public clip_audio {
protected:
    static void SetUpTestSuite() { tone_path = new std::string(test_movie(tone_movie_name)); }
    static void TearDownTestSuite()
    {
        delete tone_path;
        tone_path = nullptr;
    }

    void SetUp() override
    {
        clip_audio::SetUp();
        if (IsSkipped()) {
            return;
        }
        qel_audiomanager::set_device_factory([this] {
            auto made = std::make_unique<fake_audio_device>();
            made->listed = {fake_audio_device::entry("Speakers", 0, 2)};
            made->default_output = 0;
            device = made.get();
            return made;
        });
        // The movie's frames are YUV and shown through the system effect that turns them to RGB.
        install_system_effects({"sys_yuv420bgra"});
        audio = std::make_unique<singleton_ref<qel_audiomanager>>();
        ASSERT_EQ((*audio)->open_stream(0, -1, 48000, 0.1), 0);
        movie = std::make_unique<qel_ffmpegmedia>();
        ASSERT_TRUE(movie->open(*tone_path)) << movie->error_text;
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            clips.clear();
            tracks.reset();
            movie.reset();
            qel_ffmpegmedia::wait_for_pipelines();
            audio.reset();
            qel_audiomanager::set_device_factory(nullptr);
        }
        clip_audio::TearDown();
    }

    // The clip's picture taken as the renderer takes it each frame; this also wakes its decoder.
    void draw(qel_clip& clip)
    {
        int texture = static_cast<int>(clip.current_frame);
        movie->upload_frame(texture, qel_ptr<qel_media_clip>(&clip), 2);
    }

    // Plays `count` frames of 40 ms: each draws the clip and waits until the decoder has handed
    // over the sound due by then (or a deadline on a machine too loaded for it), and the device
    // plays one frame's worth per frame, two frames behind, as a sound card would. The clip starts
    // to move once its decoder has shown a picture: the first call waits for it, since these
    // frames follow each other far faster than the decoder's first picture may come.
    void play(qel_clip& clip, int count)
    {
        t_decoder* pipeline = movie->decoder_of(qel_ptr<qel_media_clip>(&clip));
        ASSERT_NE(pipeline, nullptr);
        const qel_ptr<qel_media_clip> as_media_clip(&clip);
        const auto first_picture_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!movie->is_frame_ready(as_media_clip) && std::chrono::steady_clock::now() < first_picture_deadline) {
            draw(clip);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(movie->is_frame_ready(as_media_clip)) << "the decoder showed no picture";
        for (int k = 0; k < count; ++k) {
            next_frame();
            tracks->prepare_layer_clips();
            draw(clip);
            const double seconds = clip.position.value * movie->frame_count * movie->ms_per_frame / 1000.0;
            const int64_t due = static_cast<int64_t>((seconds + skew) * 48000) * 2 - 4800;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (pipeline->samples_emitted() < due && std::chrono::steady_clock::now() < deadline) {
                draw(clip);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (++played > 2) {
                const auto out = device->run(1920);
                for (size_t c = 0; c < 2; ++c) {
                    heard[c].insert(heard[c].end(), out[c].begin(), out[c].end());
                }
            }
        }
    }

    // The peak of each output channel over the middle half of what the device played since the
    // last call, away from the changes at its ends. (A loaded machine may leave the device a block
    // of silence now and then; the peak does not care.)
    std::array<double, 2> loudness()
    {
        std::array<double, 2> peak{0.0, 0.0};
        for (size_t c = 0; c < 2; ++c) {
            const size_t first = heard[c].size() / 4;
            const size_t last = heard[c].size() * 3 / 4;
            for (size_t i = first; i < last; ++i) {
                peak[c] = std::max(peak[c], std::abs(static_cast<double>(heard[c][i])));
            }
            heard[c].clear();
        }
        return peak;
    }

    static std::string* tone_path;
    std::unique_ptr<singleton_ref<qel_audiomanager>> audio;
    singleton_ref<qel_heapmanager> heap;
    fake_audio_device* device = nullptr;
    std::unique_ptr<qel_ffmpegmedia> movie;
    int played = 0;
    std::array<std::vector<int16_t>, 2> heard;
    double skew = 0.0;
};

std::string* clip_sound::tone_path = nullptr;

TEST_F(clip_sound, volume_channel_and_delay_change_what_the_device_plays)
{
    qel_layer& layer = show(movie.get(), 0);
    qel_clip& clip = *layer.get_clip().get();
    clip.cascading_fade.set_value(0.0f);
    clip.set_audio_volume(1.0);
    t_decoder* pipeline = movie->decoder_of(qel_ptr<qel_media_clip>(&clip));
    ASSERT_NE(pipeline, nullptr);

    // The tone is made at half of full scale.
    const double full = 0.5 * 32767.0;
    play(clip, 20);
    const auto loud = loudness();
    EXPECT_NEAR(loud[0], full, full * 0.05);
    EXPECT_NEAR(loud[1], full, full * 0.05);

    clip.set_audio_volume(0.5);
    play(clip, 15);
    const auto half = loudness();
    EXPECT_NEAR(half[0] / loud[0], 0.5, 0.03);
    EXPECT_NEAR(half[1] / loud[1], 0.5, 0.03);

    // The clip's sound moves up one output channel: its left side now plays on the second, its
    // right side on none of the device's two.
    clip.set_audio_channel(1);
    play(clip, 15);
    const auto moved = loudness();
    EXPECT_LT(moved[0], full * 0.02);
    EXPECT_NEAR(moved[1] / loud[1], 0.5, 0.03);

    // An audio delay setting hands over the sound that far ahead of the picture.
    clip.set_audio_channel(0);
    skew = 0.3;
    {
        singleton_ref<qel_config> config;
        config->set_double("/audiomanager/syncmaster/", "audio_skew_default_in_seconds", skew);
    }
    play(clip, 3);
    const double picture_seconds = clip.position.value * movie->frame_count * movie->ms_per_frame / 1000.0;
    const double sound_seconds = pipeline->samples_emitted() / (48000.0 * 2);
    EXPECT_NEAR(sound_seconds - picture_seconds, skew, 0.06);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

}  // namespace
