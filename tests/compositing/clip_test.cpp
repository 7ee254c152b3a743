// The clip without GL: its values and defaults, the playback step of every play mode with the
// arithmetic at its edges, the frame-cache read-ahead, copies, and its answers to remote messages.
#include "tests/compositing/compositing_scene.h"

#include "compositing/compositing_seams.h"
#include "tests/support/compositing_test_seams.h"
#include "tests/widgets/widget_probe.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cmath>

namespace {

// The clip's controls' values, as fractions of the whole media.
struct clip_setup {
    // Points and position are in double, so that the table can hold exact fractions; make_clip
    // narrows them to the float the controls take.
    double keyin;
    double keyout;
    double position;
    // In real units from -5 to 5, not the 0 to 1 the control stores: make_clip passes it through
    // set_speed.
    float speed;
    const char* mode;
};

class clip_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed start for the shared clock, so that no test depends on the time an earlier one
        // left behind.
        frame_time = 100000;
        registry = std::make_unique<qel_widgetregistry>();
        test_seams().on_reply = [this](const char* packet, size_t size) {
            // Copied with its size, since an OSC packet contains zero bytes and would be cut short
            // as a C string.
            replies.emplace_back(packet, size);
        };
    }

    void TearDown() override
    {
        // The hook holds this fixture's address, so it is taken out first. Then the clips go
        // before the media, because a clip points to media it does not own here.
        test_seams().on_reply = nullptr;
        clips.clear();
        media.clear();
        registry.reset();
    }

    frame_media& make_media(int frames, float frame_ms = 40.0f, int type = media_type_avi, int w = 64, int h = 48)
    {
        // The vectors hold pointers, so references handed out earlier stay valid while more media
        // or clips are added. The tests rely on this when they keep several at once.
        media.push_back(std::make_unique<frame_media>(w, h, frames, frame_ms, solid(rgba8{}), type));
        media.back()->ms_per_frame = frame_ms;
        return *media.back();
    }

    qel_clip& make_clip(qel_cached_media* shown, const clip_setup* setup = nullptr)
    {
        clips.push_back(std::make_unique<qel_clip>());
        qel_clip& clip = *clips.back();
        // The media comes before the setup values because taking a media can itself set the speed
        // to 0, as the test of the cache stop rule shows.
        clip.set_media(shown);
        if (setup) {
            clip.keyin.set_value(static_cast<float>(setup->keyin));
            clip.keyout.set_value(static_cast<float>(setup->keyout));
            clip.set_speed(setup->speed);
            clip.set_mode_by_name(setup->mode);
            clip.position.set_value(static_cast<float>(setup->position));
        }
        return clip;
    }

    // One playback update `ms` after the last one, past the clip's first preparations.
    static void step_after(qel_clip& clip, int ms)
    {
        // A clip does not play during its first three preparations. The count is only raised and
        // never lowered, so a clip that has been running is not put back.
        clip.prepared_count = std::max(clip.prepared_count, 3);
        // The elapsed time is made by moving the clip's anchor into the past, so no test has to
        // wait. With 0 ms a step takes up a change of mode or speed and leaves the position where
        // it is.
        clip.time_anchor_ms = clip.elapsed_since_start() - ms;
        clip.advance_playback();
    }

    temp_folder folder{"clip_test"};
    std::unique_ptr<qel_widgetregistry> registry;
    std::vector<std::unique_ptr<frame_media>> media;
    std::vector<std::unique_ptr<qel_clip>> clips;
    std::vector<std::string> replies;
};

TEST_F(clip_test, a_new_clip_loops_at_normal_speed_without_media_or_effects)
{
    qel_clip& clip = make_clip(nullptr);
    EXPECT_EQ(clip.type_id(), 55);
    EXPECT_EQ(clip.get_media(), nullptr);
    EXPECT_EQ(clip.keyin.value, 0.0);
    EXPECT_EQ(clip.keyout.value, 1.0);
    EXPECT_EQ(clip.get_position(), 0.0f);
    EXPECT_NEAR(clip.get_speed(), 1.0f, 1e-6);
    EXPECT_EQ(clip.get_mode_name(), "loop");
    EXPECT_EQ(clip.effect_names, std::vector<std::string>{"0-No-Effect"});
    EXPECT_EQ(clip.get_length_ms(), 0.0f);
    std::vector<int32_t> chunks;
    // False means there is nothing to read ahead for, which differs from a true answer with a
    // short list.
    EXPECT_FALSE(clip.list_chunks_to_preload(chunks, 8));
}

TEST_F(clip_test, speed_and_mode_encodings)
{
    qel_clip& clip = make_clip(nullptr);
    // The control stores (speed + 5) / 10, so -1.5 becomes 0.35 and standing still is the middle,
    // 0.5.
    for (auto [speed, value] : {std::pair{-5.0f, 0.0}, std::pair{5.0f, 1.0}, std::pair{0.0f, 0.5}, std::pair{-1.5f, 0.35}}) {
        clip.set_speed(speed);
        EXPECT_NEAR(clip.speed.value, value, 1e-6) << speed;
        EXPECT_NEAR(clip.get_speed(), speed, 1e-5) << speed;
    }
    for (const char* name : {"stop", "loop", "oneshot", "bounce", "jitter", "random"}) {
        clip.set_mode_by_name(name);
        EXPECT_EQ(clip.get_mode_name(), name);
    }
    clip.set_mode_by_name("jitter");
    // A mode is stored as its place in the list above divided by 6; jitter, at place 4, gives 4 /
    // 6.
    EXPECT_NEAR(clip.mode.value, 4.0 / 6.0, 1e-6);
    EXPECT_EQ(clip.mode.get_label(), "Mode:jitter");
    // An unknown name leaves the mode as it was and does not fall back to a default.
    clip.set_mode_by_name("nonsense");
    EXPECT_EQ(clip.get_mode_name(), "jitter");
    clip.set_mode_by_name("stop");
    EXPECT_EQ(clip.mode.value, 0.0);
    // The top end of the slider lies one step past "random" and reads as "stop" again, though the
    // two values act differently on the position, as the step test shows.
    clip.mode.set_value(1.0f);
    EXPECT_EQ(clip.get_mode_name(), "stop");
}

TEST_F(clip_test, a_step_moves_by_elapsed_time_and_speed_as_the_mode_says)
{
    frame_media& hundred = make_media(100);
    // A finished oneshot rests a thousandth of a frame before the end, not on 1.0, so its position
    // still belongs to the last of the 100 frames.
    const double end = 1.0 - 0.001 / 100.0;
    struct row {
        const char* what;
        clip_setup setup;
        int ms;
        double position;
        float speed_after;
    };
    // Each row is one step of a fresh clip. In the far backwards row 0.3 - 1.25 = -0.95, and four
    // spans of 0.3 added bring it to 0.25. In the bounce row three frames would reach 0.52; the
    // clip stops at the out point and turns there, and the 0.02 beyond it is dropped. A span of
    // zero leaves the clip in place and keeps its speed.
    const row rows[] = {
        // 80 ms at 40 ms a frame are 2 frames, 0.02 of the media: 0.49 + 0.02 wraps to 0.21.
        {"loop wraps", {0.2, 0.5, 0.49, 1.0f, "loop"}, 80, 0.21, 1.0f},
        // Five times backwards over 1.25 of the media wraps into the points, never out of them.
        {"loop far backwards", {0.2, 0.5, 0.3, -5.0f, "loop"}, 1000, 0.25, -5.0f},
        {"oneshot ends", {0.0, 1.0, 0.999, 1.0f, "oneshot"}, 80, end, 0.0f},
        {"oneshot backwards ends", {0.2, 1.0, 0.21, -1.0f, "oneshot"}, 80, 0.2, 0.0f},
        {"bounce turns", {0.2, 0.5, 0.49, 1.5f, "bounce"}, 80, 0.5, -1.5f},
        {"bounce turns back", {0.2, 0.5, 0.21, -1.0f, "bounce"}, 80, 0.2, 1.0f},
        {"in equals out", {0.3, 0.3, 0.3, 2.0f, "loop"}, 400, 0.3, 2.0f},
    };
    for (const row& r : rows) {
        qel_clip& clip = make_clip(&hundred, &r.setup);
        step_after(clip, r.ms);
        EXPECT_NEAR(clip.get_position(), r.position, 1e-5) << r.what;
        EXPECT_NEAR(clip.get_speed(), r.speed_after, 1e-5) << r.what;
    }
    // The clips stand in the order of the rows, so number 2 is the oneshot that ran to its end.
    // Its speed is now 0, and the old one is kept aside for copies of it.
    qel_clip& ended = *clips[2];
    EXPECT_NEAR(ended.speed_before_oneshot_stop, 1.0, 1e-5);
    // The first row is the loop that passed its out point, and the clip has to remember that this
    // step wrapped.
    EXPECT_TRUE(clips[0]->wrapped);

    // The mode value 1.0 holds the position at 0.
    qel_clip& held = make_clip(&hundred);
    // A start away from 0 shows that this mode moves the position there, while plain "stop" leaves
    // it alone.
    held.position.set_value(0.4f);
    held.mode.set_value(1.0f);
    for (int i = 0; i < 3; ++i) {
        step_after(held, 40);
        EXPECT_EQ(held.get_position(), 0.0f);
    }
}

TEST_F(clip_test, stop_keeps_the_speed_it_took_away)
{
    qel_clip& clip = make_clip(&make_media(100));
    clip.set_speed(2.0f);
    // The clip notices a change of mode inside a step. This one lets it see the moving mode first,
    // so that the next has a speed of 2 to put aside.
    step_after(clip, 0);
    clip.set_mode_by_name("stop");
    step_after(clip, 0);
    EXPECT_NEAR(clip.get_speed(), 0.0f, 1e-5);
    clip.set_mode_by_name("loop");
    // The speed comes back in the step after the change, not when the mode is set.
    step_after(clip, 0);
    EXPECT_NEAR(clip.get_speed(), 2.0f, 1e-5);

    // Changing between two moving modes also brings back the speed of the last "stop".
    clip.set_speed(3.0f);
    clip.set_mode_by_name("bounce");
    step_after(clip, 0);
    EXPECT_NEAR(clip.get_speed(), 2.0f, 1e-5);
}

TEST_F(clip_test, degenerate_media_never_divide_by_zero)
{
    struct row {
        const char* what;
        int frames;
        float frame_ms;
    };
    // One frame makes a span counted as frames - 1 zero, and a frame time of 0 does the same to
    // elapsed time divided by frame time.
    for (const row& r : {row{"one frame", 1, 40.0f}, row{"no frame time", 100, 0.0f}}) {
        qel_clip& clip = make_clip(&make_media(r.frames, r.frame_ms));
        for (const char* mode : {"loop", "oneshot", "bounce", "jitter", "random", "stop"}) {
            clip.set_mode_by_name(mode);
            step_after(clip, 40);
            EXPECT_TRUE(std::isfinite(clip.get_position())) << r.what << " " << mode;
            EXPECT_TRUE(std::isfinite(clip.get_current_frame())) << r.what << " " << mode;
        }
        EXPECT_TRUE(std::isfinite(clip.get_span_ms())) << r.what;
        std::vector<int32_t> chunks;
        // The clip still has a media, so it must answer true even where there is nothing to play
        // through.
        EXPECT_TRUE(clip.list_chunks_to_preload(chunks, 8)) << r.what;
        for (int32_t first : chunks) {
            // Chunks begin at multiples of 50 frames, and a start beyond the media would ask for
            // frames that do not exist.
            EXPECT_TRUE(first >= 0 && first <= r.frames && first % 50 == 0) << r.what << " " << first;
        }
    }
    // No frames at all: nothing moves.
    qel_clip& empty = make_clip(&make_media(1));
    // The count is emptied after the clip has taken the media, so only the step itself has to cope
    // with it.
    empty.get_media()->frame_count = 0;
    step_after(empty, 40);
    EXPECT_EQ(empty.get_position(), 0.0f);
}

TEST_F(clip_test, read_ahead_lists_the_chunks_of_the_next_seconds)
{
    frame_media& thousand = make_media(1000);
    qel_clip& clip = make_clip(&thousand);
    clip.keyin.set_value(0.1f);
    // The out point is scaled by the last frame number, 999, so this value means frame 400
    // exactly.
    clip.keyout.set_value(static_cast<float>(400.0 / 999.0));
    clip.current_frame = 130.0f;
    std::vector<int32_t> chunks;
    ASSERT_TRUE(clip.list_chunks_to_preload(chunks, 8));
    // Frame 130 lies in the chunk that starts at 100. Each place looked at adds its chunk and the
    // one after it, which is why starts appear twice; the second argument caps the length of the
    // list.
    EXPECT_EQ(chunks, (std::vector<int32_t>{100, 150, 150, 200, 200, 250, 250, 300}));

    // Backwards from the in point wraps to the end of the points, never below them.
    clip.set_speed(-1.0f);
    clip.current_frame = 110.0f;
    chunks.clear();
    clip.list_chunks_to_preload(chunks, 3);
    // Going back from chunk 100 would leave the points, so the list goes on at 350, the last chunk
    // that starts before frame 400. It is cut at three entries.
    EXPECT_EQ(chunks, (std::vector<int32_t>{100, 350, 350}));

    // 0.1 x 1000 is frame 100, and 0.1001 x 999 is frame 100 too, so both points meet on one frame
    // and one chunk is all there is to read.
    clip.keyout.set_value(clip.keyin.get_value() * 1000.0f / 999.0f);
    chunks.clear();
    clip.list_chunks_to_preload(chunks, 8);
    EXPECT_EQ(chunks, std::vector<int32_t>{100});

    std::vector<int32_t> none;
    qel_clip& picture = make_clip(&make_media(1, 40.0f, media_type_picture));
    // A still picture has no later frames, so it is refused even though it has a media.
    EXPECT_FALSE(picture.list_chunks_to_preload(none, 8));
}

TEST_F(clip_test, lengths_and_the_cache_stop_rule)
{
    frame_media& hundred = make_media(100);
    qel_clip& clip = make_clip(&hundred);
    clip.set_speed(0.0f);
    // At speed 0 the length is that of normal speed, 100 x 40 ms, since dividing by the speed is
    // impossible.
    EXPECT_FLOAT_EQ(clip.get_length_ms(), 4000.0f);
    clip.set_speed(-2.0f);
    // The length carries the sign of the speed: 4000 / -2.
    EXPECT_FLOAT_EQ(clip.get_length_ms(), -2000.0f);

    // A large media of a cached kind that is not cached yet stops; a smaller one plays.
    qel_clip& big = make_clip(&make_media(4, 40.0f, media_type_avi, 1920, 1080));
    EXPECT_FLOAT_EQ(big.get_speed(), 0.0f);
    // The two media differ by a single frame, so the limit lies between three and four frames of
    // this size.
    qel_clip& small = make_clip(&make_media(3, 40.0f, media_type_avi, 1920, 1080));
    EXPECT_NEAR(small.get_speed(), 1.0f, 1e-5);
}

TEST_F(clip_test, copies_play_again_from_their_in_point)
{
    frame_media& hundred = make_media(100);
    const clip_setup finished{0.2, 0.8, 0.8, 2.0f, "oneshot"};
    qel_clip& done = make_clip(&hundred, &finished);
    // The clip already stands at its out point, and 400 ms at speed 2 are 20 more frames, so this
    // step ends it and takes its speed away.
    step_after(done, 400);
    ASSERT_EQ(done.get_speed(), 0.0f);
    qel_clip& copy = make_clip(nullptr);
    copy.copy_settings_from(done);
    EXPECT_EQ(copy.get_media(), &hundred);
    // The finished clip's own speed is 0. The copy gets the one put aside when the oneshot ended,
    // or it would never move.
    EXPECT_NEAR(copy.get_speed(), 2.0f, 1e-5);
    EXPECT_EQ(copy.get_mode_name(), "oneshot");
    EXPECT_NEAR(copy.get_position(), 0.2f, 1e-6);

    const clip_setup stopped{0.0, 1.0, 0.5, 3.0f, "stop"};
    qel_clip& still = make_clip(&hundred, &stopped);
    qel_clip& other = make_clip(nullptr);
    other.copy_settings_from(still);
    // A stopped clip is not copied as it stands: its 3 and its mode are left behind, and the copy
    // plays with the defaults.
    EXPECT_NEAR(other.get_speed(), 1.0f, 1e-5);
    EXPECT_EQ(other.get_mode_name(), "loop");
}

TEST_F(clip_test, time_conditions_fire_once_on_the_clip_s_own_clock)
{
    qel_clip& clip = make_clip(&make_media(100));
    widget_probe target;
    clip.add_time_condition("progress_as_ms > 100", qel_ptr<qel_widget>(&target), 7);
    for (int i = 0; i < 6; ++i) {
        step_after(clip, 40);
        // Conditions are tested in tick, not in the step. At 40 ms a step the progress passes 100
        // at the third and stays above it, yet the target gets one command in six rounds.
        clip.tick();
    }
    ASSERT_EQ(target.commands.size(), 1u);
    EXPECT_EQ(target.commands[0].index, 7.0f);
}

// The arguments of a "/qel/reply" bundle as text, one per argument.
std::vector<std::string> reply_arguments(const std::string& packet)
{
    osc::ReceivedPacket received(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
    // The checks here do not end the function, since the fatal ones need a function without a
    // return value.
    EXPECT_TRUE(received.IsBundle());
    osc::ReceivedBundle bundle(received);
    // Time tag 1 is OSC's mark for "at once".
    EXPECT_EQ(bundle.TimeTag(), 1u);
    osc::ReceivedMessage reply(*bundle.ElementsBegin());
    EXPECT_STREQ(reply.AddressPattern(), "/qel/reply");
    std::vector<std::string> texts;
    // An argument of another type is left out, so it shows as a shorter list in the caller's
    // comparison.
    for (auto a = reply.ArgumentsBegin(); a != reply.ArgumentsEnd(); ++a) {
        if (a->IsString()) {
            texts.push_back(a->AsStringUnchecked());
        } else if (a->IsInt32()) {
            texts.push_back(std::to_string(a->AsInt32Unchecked()));
        } else if (a->IsTimeTag()) {
            texts.push_back("time " + std::to_string(a->AsTimeTagUnchecked()));
        }
    }
    return texts;
}

TEST_F(clip_test, clip_information_and_clearing_by_remote_messages)
{
    const char* address = "/qel/track/1/layer/1/clip";
    qel_clip& clip = make_clip(nullptr);
    auto ask = [&](const std::vector<char>& bytes, const std::string& id) {
        // The packet only points into the bytes and the message into the packet, so both must live
        // until the clip has answered.
        osc::ReceivedPacket packet(bytes.data(), static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
        return clip.receive_remote_value(osc::ReceivedMessage(packet), id);
    };
    EXPECT_TRUE(ask(osc_message(address, [](auto& s) { s << "clipinfo"; }), ""));
    ASSERT_EQ(replies.size(), 1u);
    // After the address and a time tag come frame count, width, height and frame time, then the
    // cache state and the file name. Without media the numbers are 0 and the last two read
    // "empty".
    EXPECT_EQ(reply_arguments(replies[0]),
              (std::vector<std::string>{address, "time 1", "0", "0", "0", "0", "empty", "empty"}));

    frame_media& hundred = make_media(100);
    hundred.media_file = wxFileName("/some/where/show.avi");
    clip.set_media(&hundred);
    // The tag is sent as the first argument and also passed as the id. The clip steps over it to
    // find the command and puts it at the front of its reply.
    EXPECT_TRUE(ask(osc_message(address, [](auto& s) { s << "tag7" << "clipinfo"; }), "tag7"));
    ASSERT_EQ(replies.size(), 2u);
    // Only the file's name is sent, not its folder.
    EXPECT_EQ(reply_arguments(replies[1]), (std::vector<std::string>{"tag7", address, "time 1", "100", "64", "48", "40",
                                                                     "notcachecomplete", "show.avi"}));

    {
        singleton_ref<qel_config> config;
        config->set_int("/osc/", "ignore_old_TR", 1);
    }
    // With this setting the message still counts as taken, but the media stays and no reply goes
    // out.
    EXPECT_TRUE(ask(osc_message(address, [](auto& s) { s << "clear"; }), ""));
    EXPECT_EQ(clip.get_media(), &hundred);
    EXPECT_EQ(replies.size(), 2u);
    {
        singleton_ref<qel_config> config;
        config->set_int("/osc/", "ignore_old_TR", 0);
    }
    EXPECT_TRUE(ask(osc_message(address, [](auto& s) { s << "clear"; }), ""));
    EXPECT_EQ(clip.get_media(), nullptr);
    // A clear that is carried out also sends a reply, the third in this test.
    EXPECT_EQ(replies.size(), 3u);

    // A number is the clip's own value.
    EXPECT_TRUE(ask(osc_message(address, [](auto& s) { s << 0.25f; }), ""));
    // The number goes to the value every widget has; no media is needed for it.
    EXPECT_FLOAT_EQ(clip.get_value(), 0.25f);
}

// A media that keeps what its command handler is given: the command text and the arguments
// left to it.
class command_media : public frame_media {
public:
    command_media() : frame_media(8, 8, 1, 40.0f, solid(rgba8{}), media_type_text) {}
    bool handle_command(osc::ReceivedMessageArgumentStream& arguments, const std::string& command) override
    {
        std::vector<std::string> words;
        while (!arguments.Eos()) {
            const char* word = nullptr;
            // Reading into a char pointer accepts strings only; oscpack throws on any other type.
            // The word points into the packet, so it is copied before the packet goes.
            arguments >> word;
            words.push_back(word);
        }
        calls.emplace_back(command, words);
        return true;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
};

TEST_F(clip_test, both_forms_of_a_media_command_reach_the_media)
{
    using words = std::vector<std::string>;
    struct row {
        const char* address;
        const char* id;
        words arguments;
        std::string command;
        words given;
    };
    // With the clip's address the word "media" is the command and also stays in the arguments.
    // With the longer address the command is empty and the arguments begin with the action. In
    // both forms the tag has been removed before the media sees them.
    const row rows[] = {
        {"/qel/track/1/layer/1/clip", "", {"media", "settext", "Hello"}, "media", {"media", "settext", "Hello"}},
        {"/qel/track/1/layer/1/clip", "tag", {"tag", "media", "settext", "Hi"}, "media", {"media", "settext", "Hi"}},
        {"/qel/track/1/layer/1/clip/media", "", {"settext", "Hello"}, "", {"settext", "Hello"}},
        {"/qel/track/1/layer/1/clip/media", "tag", {"tag", "settext", "Hi"}, "", {"settext", "Hi"}},
    };
    media.push_back(std::make_unique<command_media>());
    // The vector owns the media as its base type. The cast is valid because this object was the
    // last one added.
    command_media& text = static_cast<command_media&>(*media.back());
    qel_clip& clip = make_clip(&text);
    for (const row& r : rows) {
        text.calls.clear();
        const std::vector<char> bytes = osc_message(r.address, [&](auto& s) {
            for (const std::string& word : r.arguments) {
                s << word.c_str();
            }
        });
        osc::ReceivedPacket packet(bytes.data(), static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
        EXPECT_TRUE(clip.receive_remote_value(osc::ReceivedMessage(packet), r.id)) << r.address;
        // Exactly one call: the command must not reach the media a second time by another way.
        ASSERT_EQ(text.calls.size(), 1u) << r.address;
        EXPECT_EQ(text.calls[0].first, r.command) << r.address;
        EXPECT_EQ(text.calls[0].second, r.given) << r.address;
        // A word that no command claims could be taken for a file to open, so the clip must still
        // show the same media.
        EXPECT_EQ(clip.get_media(), &text) << r.address;
    }

    // Without media nobody takes the command; no file named "media" is opened.
    qel_clip& empty = make_clip(nullptr);
    const std::vector<char> bytes = osc_message("/qel/track/1/layer/1/clip", [](auto& s) { s << "media" << "settext" << "x"; });
    osc::ReceivedPacket packet(bytes.data(), static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
    // False tells the sender's side that nobody took the message; there is no reply either.
    EXPECT_FALSE(empty.receive_remote_value(osc::ReceivedMessage(packet), ""));
    EXPECT_EQ(empty.get_media(), nullptr);
    EXPECT_TRUE(replies.empty());
}

}  // namespace
