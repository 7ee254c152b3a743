// Movies through the media and its playback pipelines, on a real GL context: a fake clip drives
// the pipeline's clock; the pictures that reach the ring's textures are read back, their bar codes
// checked and their bytes compared with the reader's own output. The tone movie's sound goes
// through the audio manager on a fake device.

#include "media/movie_reader.h"
#include "media/qel_audiomanager.h"
#include "media/qel_ffmpegdecoder.h"
#include "media/qel_ffmpegmedia.h"
#include "media/qel_mediamanager.h"
#include "media/qel_syncmaster.h"
#include "media/qel_media_clip.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "tests/media/fake_audio_device.h"
#include "tests/support/bar_code.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

namespace {

struct fake_clip : qel_media_clip, qel_syncmaster {
    int type_id() const override { return 55; }
    void reset() override {}
    bool read_ahead(std::vector<int32_t>&, int) override { return false; }
    std::atomic<double> position_ms{0.0};
    std::atomic<double> jump_ms{-1.0};
    std::atomic<double> frame{0.0};
    std::atomic<int> channel{0};
    double get_audio_volume() override { return 1.0; }
    void get_sync_times(double* position, double* jump, double* frame_position) override
    {
        *position = position_ms.load();
        *jump = jump_ms.exchange(-1.0);
        *frame_position = frame.load();
    }
    int get_audio_channel() override { return channel.load(); }
};

struct owned_clip {
    fake_clip clip;
    qel_strong_ptr<qel_widget> owner{&clip};
    qel_ptr<qel_media_clip> ptr() { return qel_ptr<qel_media_clip>(&clip); }
};

std::map<std::string, std::string> paths;

class FfmpegPipelineTest : public gl_test {
protected:
    static void SetUpTestSuite()
    {
        std::vector<std::string> names = bar_code_movie_names();
        names.push_back(tone_movie_name);
        const std::vector<std::string> made = test_movies(names);
        for (size_t i = 0; i < names.size(); ++i) {
            paths[names[i]] = made[i];
        }
    }
    void SetUp() override
    {
        gl_test::SetUp();
        qel_audiomanager::set_device_factory([this] {
            auto made = std::make_unique<fake_audio_device>();
            made->listed = {fake_audio_device::entry("Speakers", 0, 2)};
            made->default_output = 0;
            device = made.get();
            return made;
        });
        // The first open runs at 44100 Hz; the tone test reopens at 48000.
        audio = std::make_unique<singleton_ref<qel_audiomanager>>();
    }
    void TearDown() override
    {
        media.reset();
        qel_ffmpegmedia::wait_for_pipelines();
        audio.reset();
        qel_audiomanager::set_device_factory(nullptr);
        gl_test::TearDown();
    }

    std::unique_ptr<qel_ffmpegmedia> open_movie(const std::string& name)
    {
        auto made = std::make_unique<qel_ffmpegmedia>();
        EXPECT_TRUE(made->open(paths.at(name))) << made->error_text;
        return made;
    }

    // Drives frames until the ring shows the wanted one; its texture, or 0 at the deadline.
    GLuint wait_for_frame(qel_ffmpegmedia& movie, owned_clip& clip, int wanted, std::vector<uint8_t>& pixels)
    {
        t_decoder* pipeline = movie.decoder_of(clip.ptr());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int texture = wanted;
            movie.upload_frame(texture, clip.ptr(), 2);
            if (pipeline && texture != 0 && pipeline->ring.frames_uploaded() > 0) {
                pixels = read_texture_image(static_cast<GLuint>(texture), GL_BGRA, pipeline->ring.get_width(),
                                            pipeline->ring.get_height());
                if (bar_code_at(movie, pixels) == wanted) {
                    return static_cast<GLuint>(texture);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }

    static int bar_code_at(qel_ffmpegmedia& movie, const std::vector<uint8_t>& pixels)
    {
        // YUV frames: the luma plane comes first, one byte a pixel.
        if (movie.is_yuv420()) {
            return read_bar_code(pixels.data(), movie.width, movie.height, movie.width, 1);
        }
        return read_bar_code(pixels.data(), movie.width, movie.height, movie.width * 4, 4);
    }

    // Steps the clip through the given frame positions at a speed; each must show floor(position).
    void play(qel_ffmpegmedia& movie, owned_clip& clip, double speed, const std::vector<double>& positions)
    {
        movie.set_speed(clip.ptr(), speed);
        std::vector<uint8_t> pixels;
        for (double position : positions) {
            clip.clip.frame = position;
            clip.clip.position_ms = position * movie.ms_per_frame;
            const int wanted = static_cast<int>(std::floor(position));
            ASSERT_NE(wait_for_frame(movie, clip, wanted, pixels), 0u)
                << "speed " << speed << " position " << position << " never showed frame " << wanted;
        }
    }

    temp_folder folder{"ffmpeg_pipeline"};
    wxInitializer toolkit;
    // Held for the whole test as the program holds them.
    singleton_ref<qel_config> config;
    singleton_ref<qel_heapmanager> heap;
    std::unique_ptr<singleton_ref<qel_audiomanager>> audio;
    fake_audio_device* device = nullptr;
    std::unique_ptr<qel_ffmpegmedia> media;
};

TEST_F(FfmpegPipelineTest, OpenReportsTheMovieAndKeepsOneSpare)
{
    media = open_movie("prores_2997.mov");
    EXPECT_EQ(media->get_type_id(), media_type_ffmpeg);
    EXPECT_EQ(media->width, 160);
    EXPECT_EQ(media->frame_count, 60u);
    EXPECT_FLOAT_EQ(media->ms_per_frame, static_cast<float>(1001.0 / 30.0));
    EXPECT_FALSE(media->is_yuv420());
    EXPECT_EQ(media->get_display_effect(), "0-No-Effect");
    EXPECT_EQ(media->get_slowmotion_effect(), "sys_yuv420bgra_slomo");
    EXPECT_EQ(media->spare_decoders.size(), 1u);

    auto h264 = open_movie("h264_25.mp4");
    EXPECT_TRUE(h264->is_yuv420());
    EXPECT_EQ(h264->get_display_effect(), "sys_yuv420bgra");

    qel_ffmpegmedia broken;
    std::ofstream("words.mp4") << "no movie here";
    EXPECT_FALSE(broken.open("words.mp4"));
    EXPECT_EQ(broken.error_text, "cannot open stream");
}

// Every movie, through a pipeline of its own.
class FfmpegPipelineMovieTest : public FfmpegPipelineTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(FfmpegPipelineMovieTest, ForwardPicturesReachTheRingByteExact)
{
    const std::string name = GetParam();
    media = open_movie(name);
    owned_clip clip;
    media->set_clip_user(true, clip.ptr());
    ASSERT_TRUE(media->spare_decoders.empty());
    movie_reader expected(paths.at(name));
    ASSERT_EQ(expected.open(), movie_ok);
    std::vector<uint8_t> pixels;
    const int w = expected.width();
    const int h = expected.height();
    std::vector<uint8_t> planes(w * h + 2 * (w * h / 4));
    for (int n = 0; n < static_cast<int>(media->frame_count); ++n) {
        clip.clip.frame = n;
        clip.clip.position_ms = n * media->ms_per_frame;
        ASSERT_NE(wait_for_frame(*media, clip, n, pixels), 0u) << "frame " << n;
        ASSERT_EQ(expected.next_frame(), movie_ok);
        if (media->is_yuv420()) {
            expected.copy_planes(planes.data(), planes.data() + w * h, planes.data() + w * h + w * h / 4);
            ASSERT_EQ(std::memcmp(pixels.data(), planes.data(), planes.size()), 0) << "frame " << n;
        } else {
            ASSERT_EQ(std::memcmp(pixels.data(), expected.bgra(), static_cast<size_t>(w) * h * 4), 0)
                << "frame " << n;
        }
    }
    EXPECT_TRUE(media->is_frame_ready(clip.ptr()));
    media->set_clip_user(false, clip.ptr());
    // The last clip gone: the spares drain to "preloaded_decoders" (0).
    EXPECT_TRUE(media->spare_decoders.empty());
    media.reset();
    qel_ffmpegmedia::wait_for_pipelines();
    EXPECT_EQ(qel_ffmpegmedia::live_pipelines(), 0);
}

TEST_P(FfmpegPipelineMovieTest, SeeksAndSpeedsShowTheFramesOfTheClipsPosition)
{
    media = open_movie(GetParam());
    owned_clip clip;
    media->set_clip_user(true, clip.ptr());
    const double q = media->frame_count / 5.0;
    const double a = std::floor(q);
    // Seek to a frame as the clip's jump does.
    clip.clip.jump_ms = a * media->ms_per_frame;
    play(*media, clip, 1.0, {a, a + 1, a + 2});
    // Double speed: every second frame.
    play(*media, clip, 2.0, {a + 4, a + 6, a + 8, a + 10, a + 12});
    // Half speed: each frame twice.
    play(*media, clip, 0.5, {a + 12.5, a + 13, a + 13.5, a + 14, a + 14.5});
    // Backwards at speed -1 after a jump.
    const double b = std::floor(4 * q);
    clip.clip.jump_ms = b * media->ms_per_frame;
    play(*media, clip, -1.0, {b, b - 1, b - 2, b - 3, b - 4, b - 5, b - 6, b - 7});
    // A seek through the media (frame x milliseconds per frame).
    media->seek(clip.ptr(), 12);
    play(*media, clip, 1.0, {12, 13, 14});
    media->set_clip_user(false, clip.ptr());
}

INSTANTIATE_TEST_SUITE_P(Movies, FfmpegPipelineMovieTest,
                         ::testing::Values("h264_25.mp4", "mpeg4_2997.avi", "mpeg2_50.mpg", "vp9_60.webm",
                                           "mjpeg_25.avi", "prores_2997.mov", "dnxhr_25.mxf", "tone_h264_25.mp4"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string text = info.param;
                             for (char& c : text) {
                                 c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return text;
                         });

TEST_F(FfmpegPipelineTest, PreloadedPipelinesWaitAsSpares)
{
    config->set_int("/media/ffmpeg/", "preloaded_decoders", 2);
    media = open_movie("h264_25.mp4");
    EXPECT_EQ(media->spare_decoders.size(), 1u);
    media->preload_decoders();
    EXPECT_EQ(media->spare_decoders.size(), 2u);
    owned_clip clip;
    media->set_clip_user(true, clip.ptr());
    EXPECT_EQ(media->spare_decoders.size(), 1u);
    media->preload_decoders();
    media->set_clip_user(false, clip.ptr());
    // The last clip gone: down to the setting, not below.
    EXPECT_EQ(media->spare_decoders.size(), 2u);
    // A clip that asks for a frame first gets black now and a pipeline for the next frame.
    owned_clip late;
    int texture = 0;
    media->upload_frame(texture, late.ptr(), 2);
    EXPECT_EQ(static_cast<GLuint>(texture), current_stream_texture_source().black());
    EXPECT_NE(media->decoder_of(late.ptr()), nullptr);
    media->set_clip_user(false, late.ptr());
}

TEST_F(FfmpegPipelineTest, TwoClipsGetTheirOwnPipelines)
{
    media = open_movie("h264_25.mp4");
    owned_clip first;
    owned_clip second;
    media->set_clip_user(true, first.ptr());
    media->set_clip_user(true, second.ptr());
    ASSERT_NE(media->decoder_of(first.ptr()), media->decoder_of(second.ptr()));
    std::vector<uint8_t> pixels;
    second.clip.jump_ms = 30 * media->ms_per_frame;
    second.clip.frame = 30;
    first.clip.frame = 3;
    EXPECT_NE(wait_for_frame(*media, second, 30, pixels), 0u);
    play(*media, first, 1.0, {3, 4});
    media->set_clip_user(false, first.ptr());
    play(*media, second, 1.0, {30, 31, 32});
    media->set_clip_user(false, second.ptr());
}

// A reader whose file goes bad after a few pictures (as when the disk holding it goes away).
class failing_reader : public movie_reader {
public:
    using movie_reader::movie_reader;
    int next_frame() override
    {
        if (++delivered > 5) {
            ++failures;
            return movie_decoder_error;
        }
        return movie_reader::next_frame();
    }
    static std::atomic<int> failures;
    int delivered = 0;
};
std::atomic<int> failing_reader::failures{0};

TEST_F(FfmpegPipelineTest, AFileThatGoesBadEndsWithAReportNotAHang)
{
    qel_ffmpegmedia::set_reader_factory(
        [](const std::string& path) { return std::make_unique<failing_reader>(path); });
    log_capture log;
    media = open_movie("h264_25.mp4");
    owned_clip clip;
    media->set_clip_user(true, clip.ptr());
    std::vector<uint8_t> pixels;
    play(*media, clip, 1.0, {0, 1, 2, 3});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (failing_reader::failures < t_unpacker::max_attempts && std::chrono::steady_clock::now() < deadline) {
        int texture = 4;
        media->upload_frame(texture, clip.ptr(), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Bounded: the attempts stop, and the failure is reported once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wxLog::FlushActive();
    EXPECT_EQ(failing_reader::failures.load(), t_unpacker::max_attempts);
    bool reported = false;
    for (const auto& record : log.records()) {
        reported = reported || record.text.find("Movie playback stopped") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    qel_ffmpegmedia::set_reader_factory(nullptr);
    media->set_clip_user(false, clip.ptr());
}

TEST_F(FfmpegPipelineTest, ADecoderBehindTheClockShowsItsNewestPicturesLate)
{
    // A clock far ahead of anything decoded (a loaded machine): every picture is already too old
    // to be due, yet the picture must move on, not freeze on the last one shown.
    media = open_movie("h264_25.mp4");
    owned_clip clip;
    media->set_clip_user(true, clip.ptr());
    std::vector<uint8_t> pixels;
    ASSERT_NE(wait_for_frame(*media, clip, 0, pixels), 0u);
    clip.clip.frame = media->frame_count + 1000.0;
    clip.clip.position_ms = clip.clip.frame * media->ms_per_frame;
    t_decoder* pipeline = media->decoder_of(clip.ptr());
    int newest = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (newest < 10 && std::chrono::steady_clock::now() < deadline) {
        int texture = static_cast<int>(clip.clip.frame);
        media->upload_frame(texture, clip.ptr(), 2);
        if (texture != 0 && pipeline->ring.frames_uploaded() > 0) {
            pixels = read_texture_image(static_cast<GLuint>(texture), GL_BGRA, pipeline->ring.get_width(),
                                        pipeline->ring.get_height());
            newest = std::max(newest, bar_code_at(*media, pixels));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(newest, 10) << "the picture froze while the decoder was behind the clock";
    media->set_clip_user(false, clip.ptr());
}

TEST_F(FfmpegPipelineTest, AHeldPipelineShowsOnePictureAndDecodesNoFurtherUntilASeek)
{
    // A clip waiting with its still: its clock runs on (at its own speed, a jump pending), yet the
    // pipeline, made by the hold, shows the held picture and the reader stays on it. A seek (the
    // clip starts playing) lifts the hold at once.
    media = open_movie("h264_25.mp4");
    const int held = 20;
    for (const double speed : {1.0, 0.0}) {
        owned_clip clip;
        media->place_clip_at(clip.ptr(), held, true);
        t_decoder* pipeline = media->decoder_of(clip.ptr());
        ASSERT_NE(pipeline, nullptr);
        EXPECT_FALSE(media->is_frame_ready(clip.ptr())) << "ready before the held picture came";
        media->set_speed(clip.ptr(), speed);
        clip.clip.jump_ms = 0.0;
        int shown = -1;
        for (int cycle = 0; cycle < 60; ++cycle) {
            clip.clip.frame = held + cycle;
            clip.clip.position_ms = clip.clip.frame * media->ms_per_frame;
            int texture = held + cycle;
            media->upload_frame(texture, clip.ptr(), 2);
            if (media->is_frame_ready(clip.ptr()) && texture != 0) {
                const std::vector<uint8_t> pixels = read_texture_image(
                    static_cast<GLuint>(texture), GL_BGRA, pipeline->ring.get_width(), pipeline->ring.get_height());
                shown = bar_code_at(*media, pixels);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        EXPECT_EQ(shown, held) << "speed " << speed;
        {
            std::lock_guard<std::mutex> reader(pipeline->unpacking().reader_lock);
            EXPECT_EQ(pipeline->movie().current_frame(), held) << "the held decoder went on, speed " << speed;
        }
        EXPECT_EQ(pipeline->unpacking().pictures_before_rest(), 0);
        EXPECT_TRUE(pipeline->unpacking().video_queue.empty());

        // The clip's clock goes where it jumps, then the seek.
        clip.clip.frame = 30;
        clip.clip.position_ms = 30 * media->ms_per_frame;
        media->seek(clip.ptr(), 30);
        EXPECT_FALSE(pipeline->is_held());
        play(*media, clip, 1.0, {30, 31, 32});
        media->release_clip_decoder(clip.ptr());
        EXPECT_EQ(media->decoder_of(clip.ptr()), nullptr);
    }
}

TEST_F(FfmpegPipelineTest, AClipShowsNoOtherPictureBeforeTheFrameItStartsAt)
{
    // A pipeline takes the movie's first picture into its ring before any clip uses it (the spare
    // made at open does so every time). A clip starting further in must not be shown that picture
    // while its own frame is on the way: black until it comes. A clip starting at frame 0 gets it at
    // once, which is what the spare is for.
    const struct {
        int start;
        bool spare;
    } rows[] = {{30, true}, {0, true}, {30, false}};
    for (const auto& row : rows) {
        media = open_movie("h264_25.mp4");
        ASSERT_EQ(media->spare_decoders.size(), 1u);
        t_decoder* spare = media->spare_decoders.back();
        // The spare's first picture is in its ring before the clip comes.
        const auto loaded = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (spare->ring.frames_uploaded() == 0 && std::chrono::steady_clock::now() < loaded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(spare->ring.frames_uploaded(), 0);
        if (!row.spare) {
            media->drain_spare_decoders(0);
        }
        // As a clip given the movie does: it takes a pipeline, then goes to its key-in frame.
        owned_clip clip;
        clip.clip.frame = row.start;
        clip.clip.position_ms = row.start * media->ms_per_frame;
        media->set_clip_user(true, clip.ptr());
        ASSERT_EQ(media->decoder_of(clip.ptr()) == spare, row.spare);
        media->seek(clip.ptr(), row.start);
        t_decoder* pipeline = media->decoder_of(clip.ptr());
        std::vector<int> shown;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((shown.empty() || shown.back() != row.start) && std::chrono::steady_clock::now() < deadline) {
            int texture = row.start;
            media->upload_frame(texture, clip.ptr(), 2);
            if (static_cast<GLuint>(texture) != current_stream_texture_source().black()) {
                const std::vector<uint8_t> pixels = read_texture_image(
                    static_cast<GLuint>(texture), GL_BGRA, pipeline->ring.get_width(), pipeline->ring.get_height());
                shown.push_back(bar_code_at(*media, pixels));
            } else if (row.start == 0 && row.spare) {
                ADD_FAILURE() << "the spare's first picture was not shown at once";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(shown, std::vector<int>{row.start}) << "start " << row.start << (row.spare ? ", spare" : ", new");
        media->set_clip_user(false, clip.ptr());
        // Frames are taken as a renderer would until the pipeline ends, so that its last upload
        // does not wait for a renderer that has gone.
        const auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pipeline->finished() && std::chrono::steady_clock::now() < ended) {
            pipeline->ring.texture_for_frame(row.start, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        media.reset();
        qel_ffmpegmedia::wait_for_pipelines();
    }
}

TEST_F(FfmpegPipelineTest, SpeedIsRoundedAndZeroPausesTheUnpacker)
{
    media = open_movie("h264_25.mp4");
    owned_clip clip;
    media->set_clip_user(true, clip.ptr());
    t_decoder* pipeline = media->decoder_of(clip.ptr());
    ASSERT_NE(pipeline, nullptr);
    const struct {
        double asked;
        double stored;
        bool paused;
    } rows[] = {{0.49999, 0.5, false}, {0.00004, 0.0, true}, {-1.00004, -1.0, false}, {1.23456, 1.2346, false}};
    for (const auto& row : rows) {
        media->set_speed(clip.ptr(), row.asked);
        EXPECT_EQ(pipeline->get_speed(), row.stored) << row.asked;
        EXPECT_EQ(pipeline->unpacking().is_paused(), row.paused) << row.asked;
    }
    // A clip without a pipeline: nothing happens.
    owned_clip other;
    media->set_speed(other.ptr(), 2.0);
    media->seek(other.ptr(), 3);
    EXPECT_FALSE(media->is_frame_ready(other.ptr()));
    media->set_clip_user(false, clip.ptr());
}

TEST_F(FfmpegPipelineTest, ChangingTheClipsChannelDropsItsQueuedSoundOnce)
{
    media = open_movie(tone_movie_name);
    owned_clip clip;
    media->set_clip_user(true, clip.ptr());
    t_decoder* pipeline = media->decoder_of(clip.ptr());
    std::vector<uint8_t> pixels;
    // The first reading of the channel (from none) keeps the sound.
    play(*media, clip, 1.0, {0, 1, 2, 3});
    qel_channelaudiobuffer::source_state state;
    ASSERT_TRUE((*audio)->channel_buffer(0)->inspect(pipeline->emitter_id(), state));
    EXPECT_FALSE(state.finished);
    // To channel 1: what channel 0 still holds is dropped.
    clip.clip.channel = 1;
    play(*media, clip, 1.0, {4, 5});
    ASSERT_TRUE((*audio)->channel_buffer(0)->inspect(pipeline->emitter_id(), state));
    EXPECT_TRUE(state.finished);
    device->run(1024);
    EXPECT_FALSE((*audio)->channel_buffer(0)->inspect(pipeline->emitter_id(), state));
    media->set_clip_user(false, clip.ptr());
}

double pitch_of(const std::vector<int16_t>& samples, size_t first, size_t count, int rate)
{
    int crossings = 0;
    for (size_t i = first + 1; i < first + count; ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    return crossings / 2.0 * rate / static_cast<double>(count);
}

TEST_F(FfmpegPipelineTest, ToneReachesTheDeviceAtItsPitchAndInStepWithThePictures)
{
    ASSERT_EQ((*audio)->open_stream(0, -1, 48000, 0.1), 0);
    media = open_movie(tone_movie_name);
    owned_clip clip;
    media->set_clip_user(true, clip.ptr());
    t_decoder* pipeline = media->decoder_of(clip.ptr());
    ASSERT_NE(pipeline, nullptr);
    std::vector<uint8_t> pixels;
    std::vector<int16_t> left;
    const int frames = static_cast<int>(media->frame_count);
    // Played in real time, as the frame timer would: one frame every 40 ms.
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; ++n) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * n));
        clip.clip.frame = n;
        clip.clip.position_ms = n * 40.0;
        ASSERT_NE(wait_for_frame(*media, clip, n, pixels), 0u) << n;
        // Two whole cycles at this position, and the sound due by now handed over (a loaded
        // machine may keep the unpacker from its work for a moment).
        const int64_t cycles = pipeline->cycles();
        const int64_t due = static_cast<int64_t>(n * 0.04 * 48000) * 2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while ((pipeline->cycles() < cycles + 2 || pipeline->samples_emitted() < due) &&
               std::chrono::steady_clock::now() < deadline) {
            int texture = n;
            media->upload_frame(texture, clip.ptr(), 2);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The sound handed over matches the picture's time within one frame.
        const double sound_seconds = pipeline->samples_emitted() / (48000.0 * 2);
        EXPECT_NEAR(sound_seconds, n * 0.04, 0.04) << "frame " << n;
        // The device plays one frame's worth per frame, two frames behind (its latency).
        if (n >= 2) {
            const auto out = device->run(1920);
            left.insert(left.end(), out[0].begin(), out[0].end());
        }
    }
    ASSERT_GE(left.size(), size_t(3 * 48000 - 3 * 1920));
    // Played from movie time 0 on: second s of the output carries the pitch of second s.
    for (int second = 0; second < 3; ++second) {
        EXPECT_NEAR(pitch_of(left, second * 48000 + 4800, 33600, 48000), tone_pitch(second), 5.0) << second;
    }
    media->set_clip_user(false, clip.ptr());
}

}  // namespace
