// A clip on a layer plays a media of 40 bar-coded frames; each frame the track's mixed picture is
// read back and its bar code decoded, for every play mode, forwards, faster and backwards, between
// in and out points. One displayed frame lasts one media frame (40 ms), and a clip's time stands
// still for its first three preparations.
#include "tests/compositing/compositing_scene.h"

#include <cmath>
#include <set>

namespace {

constexpr int frame_total = 40;
constexpr int bands = 7;
constexpr int band_width = 10;

// Band 0 is always white (the mark); bands 1 to 6 hold the frame number, most significant bit first.
rgba8 barcode(int frame, int x, int)
{
    const int band = x / band_width;
    const bool on = band == 0 || ((frame >> (bands - 1 - band)) & 1) != 0;
    return on ? rgba8{255, 255, 255} : rgba8{0, 0, 0};
}

// The frame number the picture shows, -1 without the mark.
int decode(const pixel_image& image)
{
    const double band = static_cast<double>(image.width) / bands;
    auto bit = [&](int i) { return image.lit(static_cast<int>(band * (i + 0.5)), image.height / 2); };
    if (!bit(0)) {
        return -1;
    }
    int frame = 0;
    for (int i = 1; i < bands; ++i) {
        frame = frame * 2 + (bit(i) ? 1 : 0);
    }
    return frame;
}

// The frame a position in frame units shows.
int shown_frame(double q)
{
    return static_cast<int>(std::floor(q * (frame_total - 0.001) / frame_total));
}

// In and out points half and a quarter frame past frames 10 and 20, so that no position falls on
// a frame boundary.
constexpr double keyin = 10.5;
constexpr double keyout = 20.25;
constexpr double range = keyout - keyin;

double loop_position(double advanced)
{
    const double e = std::fmod(advanced, range);
    return keyin + (e < 0.0 ? e + range : e);
}

// Frames played so far at prepare k: none during the first three preparations.
double advanced(int k, double speed)
{
    return speed * std::max(0, k - 2);
}

class barcode_playback : public compositing_scene {
protected:
    qel_clip& play(const std::string& mode, float speed, int type = media_type_avi)
    {
        qel_layer& layer = show(&make_media(bands * band_width, 8, frame_total, barcode, type), 0);
        qel_clip& clip = *layer.get_clip().get();
        clip.keyin.set_value(static_cast<float>(keyin / frame_total));
        clip.keyout.set_value(static_cast<float>(keyout / frame_total));
        clip.set_speed(speed);
        clip.set_mode_by_name(mode);
        clip.rewind_to_keyin();
        return clip;
    }

    std::vector<int> frames(int count)
    {
        std::vector<int> shown;
        for (int k = 0; k < count; ++k) {
            next_frame();
            shown.push_back(decode(mix()));
        }
        return shown;
    }
};

TEST_F(barcode_playback, loop_plays_between_the_points_at_every_speed)
{
    for (float speed : {1.0f, 2.0f, -1.0f}) {
        play("loop", speed);
        std::vector<int> expected;
        for (int k = 0; k < 30; ++k) {
            expected.push_back(shown_frame(loop_position(advanced(k, speed))));
        }
        EXPECT_EQ(frames(30), expected) << "speed " << speed;
        clips.clear();
    }
}

TEST_F(barcode_playback, oneshot_stops_on_the_out_point_and_backwards_on_the_in_point)
{
    play("oneshot", 1.0f);
    std::vector<int> expected;
    for (int k = 0; k < 20; ++k) {
        expected.push_back(std::min(shown_frame(keyin + advanced(k, 1.0)), shown_frame(keyout - 0.001)));
    }
    EXPECT_EQ(frames(20), expected);
    EXPECT_FLOAT_EQ(clips.back()->get_speed(), 0.0f);
    clips.clear();

    // Backwards from just below the out point (a position on the out point itself wraps to the
    // in point) down to the in point.
    qel_clip& back = play("oneshot", -1.0f);
    const double start = keyout - 0.5;
    back.position.set_value(static_cast<float>(start / frame_total));
    back.align_to_position_slider();
    expected.clear();
    for (int k = 0; k < 16; ++k) {
        expected.push_back(std::max(shown_frame(start - advanced(k, 1.0)), shown_frame(keyin)));
    }
    EXPECT_EQ(frames(16), expected);
    EXPECT_FLOAT_EQ(back.get_speed(), 0.0f);
}

TEST_F(barcode_playback, bounce_turns_at_both_points)
{
    play("bounce", 1.0f);
    std::vector<int> expected;
    double q = keyin;
    double v = 1.0;
    for (int k = 0; k < 40; ++k) {
        if (k > 2) {
            const double x = q + v;
            if (x > keyout) {
                q = keyout;
                v = -v;
            } else if (x < keyin) {
                q = keyin;
                v = -v;
            } else {
                q = x;
            }
        }
        expected.push_back(shown_frame(q));
    }
    EXPECT_EQ(frames(40), expected);
}

TEST_F(barcode_playback, stop_holds_the_frame_and_loop_goes_on_from_it)
{
    qel_clip& clip = play("loop", 1.0f);
    std::vector<int> shown = frames(6);
    clip.set_mode_by_name("stop");
    const std::vector<int> held = frames(5);
    clip.set_mode_by_name("loop");
    const std::vector<int> resumed = frames(3);
    shown.insert(shown.end(), held.begin(), held.end());
    shown.insert(shown.end(), resumed.begin(), resumed.end());
    // The step that sees a change of mode still moves at the speed it found: entering "stop"
    // advances once more, leaving it holds once more, then loop goes on at the speed it had.
    const std::vector<int> expected = {10, 10, 10, 11, 12, 13, 14, 14, 14, 14, 14, 14, 15, 16};
    EXPECT_EQ(shown, expected);
}

TEST_F(barcode_playback, jitter_and_random_stay_near_and_between_the_points)
{
    play("jitter", 1.0f);
    const std::vector<int> jittered = frames(30);
    std::set<int> offsets;
    for (int k = 0; k < 30; ++k) {
        EXPECT_GE(jittered[k], shown_frame(keyin) - 5) << k;
        EXPECT_LE(jittered[k], shown_frame(keyout) + 5) << k;
        offsets.insert(jittered[k] - shown_frame(loop_position(advanced(k, 1.0))));
    }
    EXPECT_GT(offsets.size(), 3u);
    clips.clear();

    play("random", 1.0f);
    const std::vector<int> random = frames(30);
    for (int frame : random) {
        EXPECT_GE(frame, shown_frame(keyin));
        EXPECT_LE(frame, shown_frame(keyout));
    }
    EXPECT_GT(std::set<int>(random.begin(), random.end()).size(), 4u);
}

TEST_F(barcode_playback, movies_of_the_ffmpeg_media_never_play_backwards)
{
    play("loop", -1.0f, media_type_ffmpeg);
    EXPECT_EQ(frames(6), std::vector<int>(6, shown_frame(keyin)));
}

}  // namespace
