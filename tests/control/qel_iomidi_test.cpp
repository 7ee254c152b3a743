// The MIDI device on fake ports: which devices it opens, what each message becomes, mapped widgets
// moved by notes, controllers and pitch bends through the input thread, control changes sent
// back to the controller, MIDI time code shown on the playlist and chasing a clip through the
// frame clock, and MIDI clock as the generators panel's tempo.
#include "control/qel_iomidi.h"

#include "compositing/qel_clip.h"
#include "control/qel_linksunten.h"
#include "media/qel_cached_media.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "show/qel_playlist_timecode.h"
#include "tests/control/fake_midi_ports.h"
#include "tests/control/mapping_lines.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using heard_event = std::tuple<int32_t, int32_t, float, int32_t>;

class recording_listener : public qel_iolistener {
public:
    void on_io_event(int32_t a, int32_t b, float value, int32_t kind, int32_t code) override
    {
        EXPECT_EQ(code, io_device_midi);
        heard.emplace_back(a, b, value, kind);
    }
    std::vector<heard_event> heard;
};

class recording_playlist : public qel_playlist_timecode {
public:
    void set_timecode_text(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(text);
    }
    void request_goto_start() override { ++rewinds; }
    std::vector<std::string> shown()
    {
        std::lock_guard<std::mutex> guard(lock);
        return texts;
    }
    std::mutex lock;
    std::vector<std::string> texts;
    std::atomic<int> rewinds{0};
};

// The canvas clock as time code moves it: the frame time itself.
class frame_time_clock : public qel_midi_clock_target {
public:
    void advance_clock(int64_t milliseconds) override { frame_time += milliseconds; }
};

// A movie as far as a clip's playback needs one.
class counted_media : public qel_cached_media {
public:
    counted_media(int frames, float frame_ms)
    {
        frame_count = static_cast<uint32_t>(frames);
        ms_per_frame = frame_ms;
    }
    int get_type_id() override { return media_type_avi; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
    void upload_frame(int&, qel_ptr<qel_media_clip>, int) override {}
};

uint32_t message(int status, int data1, int data2 = 0)
{
    return static_cast<uint32_t>(status) | static_cast<uint32_t>(data1) << 8 | static_cast<uint32_t>(data2) << 16;
}

// The eight quarter frames, pieces 0..7, of one time code.
std::vector<uint32_t> quarter_frames(int hours, int minutes, int seconds, int frames, int rate_code)
{
    const int hour_byte = hours | rate_code << 5;
    const int values[4] = {frames, seconds, minutes, hour_byte};
    std::vector<uint32_t> pieces;
    for (int piece = 0; piece < 8; ++piece) {
        const int value = values[piece / 2];
        const int nibble = piece % 2 == 0 ? value & 0x0F : value >> 4;
        pieces.push_back(message(0xF1, piece << 4 | nibble));
    }
    return pieces;
}

class midi_test : public ::testing::Test {
protected:
    void SetUp() override { frame_time = 10000; }
    void TearDown() override
    {
        midi.reset();
        registry.reset();
    }

    // A device on fake ports with "Keys" as input and output and "Other" as input, opening the
    // devices chosen.
    void make_midi(const std::vector<wxString>& chosen, bool translate = true)
    {
        config->set_string_array("/io/midi/devices/", "active_midi_devices", chosen);
        config->set_bool("/io/midi/", "translate_note_on_off", translate);
        auto made = std::make_unique<fake_midi_ports>();
        ports = made.get();
        keys_in = &made->add("Keys", true, false);
        keys_out = &made->add("Keys", false, true);
        other = &made->add("Other", true, false);
        made->listed.push_back(midi_port_info{});
        made->wires.push_back(std::make_shared<fake_midi_wire>());
        midi = std::make_unique<qel_iomidi>(std::move(made), &playlist);
        midi->listeners.insert(&events);
    }

    // Waits until the input thread has handled everything fed (it found both inputs empty since),
    // then applies the events.
    void read_inputs()
    {
        std::vector<std::pair<fake_midi_wire*, int>> open;
        for (int device : ports->opened_inputs) {
            fake_midi_wire* wire = ports->wires[static_cast<size_t>(device)].get();
            open.emplace_back(wire, wire->idle_count());
        }
        const auto handled = [&open] {
            for (auto& [wire, before] : open) {
                if (wire->idle_count() <= before) {
                    return false;
                }
            }
            return true;
        };
        for (int i = 0; i < 2500 && !handled(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        midi->tick();
    }

    temp_folder folder{"orvella_iomidi"};
    singleton_ref<qel_config> config;
    std::unique_ptr<qel_widgetregistry> registry = std::make_unique<qel_widgetregistry>();
    recording_listener events;
    recording_playlist playlist;
    fake_midi_ports* ports = nullptr;
    fake_midi_wire* keys_in = nullptr;
    fake_midi_wire* keys_out = nullptr;
    fake_midi_wire* other = nullptr;
    std::unique_ptr<qel_iomidi> midi;
};

TEST_F(midi_test, the_chosen_devices_open_and_their_motor_faders_go_to_the_middle)
{
    make_midi({"Keys (output)"});
    // A name chosen as an output selects the input of that name too; "Other" stays shut.
    EXPECT_EQ(ports->opened_inputs, std::vector<int>{0});
    EXPECT_EQ(ports->opened_outputs, std::vector<int>{1});
    EXPECT_EQ(keys_out->sent_messages(), std::vector<uint32_t>{message(0xB0, 85, 64)});
    EXPECT_EQ(qel_iomidi::list_devices(*ports), (std::vector<std::string>{"Keys", "Keys (output)", "Other"}));

    // Control changes: value x 128, held to 127.
    EXPECT_TRUE(midi->send_value(0, 7, 1.0f));
    EXPECT_TRUE(midi->send_value(0, 7, 0.5f));
    EXPECT_TRUE(midi->send_value(2, 10, -1.0f));
    EXPECT_EQ(keys_out->sent_messages(),
              (std::vector<uint32_t>{message(0xB0, 85, 64), message(0xB0, 7, 127), message(0xB0, 7, 64),
                                     message(0xB2, 10, 0)}));
    // A widget a MIDI line drives sends its value back, under the address its layer builds.
    midi->apply_mappings(one_line_configuration(1, 7, 1, "/qel/track/active/layer/active/opacity"));
    io_midi_feedback().send_midi_feedback("/qel/track/active/layer/active/Opacity", 0.25f);
    EXPECT_EQ(keys_out->sent_messages().back(), message(0xB1, 7, 32));

    // Nothing chosen: no device, no thread, and no output to send to.
    midi.reset();
    make_midi({});
    EXPECT_EQ(midi->input_count() + midi->output_count(), 0u);
    EXPECT_FALSE(midi->send_value(0, 7, 1.0f));
}

TEST_F(midi_test, messages_become_events_as_their_kind_says)
{
    struct message_case {
        bool translate;
        uint32_t message;
        std::vector<heard_event> events;
    };
    const float step = 0.00787401f;
    const message_case cases[] = {
        {true, message(0xB1, 7, 127), {{1, 7, 127 * step, io_kind_set}}},
        {true, message(0xB1, 7, 0), {{1, 7, 0.0f, io_kind_set}}},
        // Notes as on and off, whatever the velocity (0 included) ...
        {true, message(0x92, 60, 0), {{2, 60, 1.0f, io_kind_set}}},
        {true, message(0x82, 60, 90), {{2, 60, 0.0f, io_kind_set}}},
        // ... or with their velocity.
        {false, message(0x92, 60, 64), {{2, 60, 64 * step, io_kind_set}}},
        {false, message(0x82, 60, 64), {{2, 60, 64 * step, io_kind_set}}},
        // Data increment and decrement by the second byte, whatever the status.
        {true, message(0xB0, 96, 5), {{0, 5, 0.0f, io_kind_increment}}},
        {false, message(0x93, 97, 40), {{3, 40, 0.0f, io_kind_decrement}}},
        // Pitch bend: the low byte names it, the high byte is the value.
        {true, message(0xE4, 0, 64), {{4, 0, 64 * step, io_kind_set}}},
        // A later word of a system-exclusive message, clock and time code enter nothing.
        {true, 0x03020101u, {}},
        {true, message(0xF8, 0), {}},
        {true, message(0xF1, 0x10), {}},
    };
    for (const message_case& c : cases) {
        midi.reset();
        events.heard.clear();
        make_midi({}, c.translate);
        midi->dispatch(midi_event{c.message, 0});
        midi->tick();
        EXPECT_EQ(events.heard, c.events) << std::hex << c.message;
    }
}

TEST_F(midi_test, a_note_a_controller_and_a_pitch_bend_move_their_mapped_widgets)
{
    widget_probe note_target;
    widget_probe fader_target;
    widget_probe bend_target;
    note_target.set_address("/qel/note");
    fader_target.set_address("/qel/fader");
    bend_target.set_address("/qel/bend");
    make_midi({"Keys", "Other"});
    ASSERT_EQ(midi->input_count(), 2u);
    TiXmlElement lines("config0");
    for (auto [a, b, receiver] : {std::tuple{0, 60, "/qel/note"}, std::tuple{1, 7, "/qel/fader"},
                                  std::tuple{2, 0, "/qel/bend"}}) {
        TiXmlElement line("iomapline");
        line.SetAttribute("keyA", a);
        line.SetAttribute("keyB", b);
        line.SetAttribute("type", 1);
        line.SetAttribute("receiver", receiver);
        lines.InsertEndChild(line);
    }
    midi->apply_mappings(lines);

    keys_in->feed(message(0x90, 60, 30));
    keys_in->feed(message(0xB1, 7, 32));
    other->feed(message(0xE2, 0, 96));
    read_inputs();
    EXPECT_FLOAT_EQ(note_target.get_value(), 1.0f);
    EXPECT_NEAR(fader_target.get_value(), 0.252, 0.001);
    EXPECT_NEAR(bend_target.get_value(), 0.756, 0.001);

    // A fader moving fast applies its newest value once per frame.
    for (int data = 40; data <= 100; data += 20) {
        keys_in->feed(message(0xB1, 7, data));
    }
    keys_in->feed(message(0x80, 60, 0));
    const size_t before = events.heard.size();
    read_inputs();
    EXPECT_EQ(events.heard.size(), before + 2);
    EXPECT_NEAR(fader_target.get_value(), 0.787, 0.001);
    EXPECT_FLOAT_EQ(note_target.get_value(), 0.0f);

    // A read error is reported and the thread reads on.
    log_capture log;
    {
        std::lock_guard<std::mutex> guard(keys_in->lock);
        keys_in->fail_next = true;
    }
    keys_in->feed(message(0xB1, 7, 0));
    read_inputs();
    EXPECT_EQ(log.texts(wxLOG_Error), std::vector<std::string>{"io warning: midi error ( overflow? )"});
    EXPECT_FLOAT_EQ(fader_target.get_value(), 0.0f);
}

TEST_F(midi_test, time_code_is_decoded_from_whole_groups_of_quarter_frames)
{
    midi_timecode code;
    ASSERT_TRUE(decode_quarter_frames(quarter_frames(1, 2, 3, 4, 1), code));
    EXPECT_EQ(timecode_text(code), "01:02:03:04");
    EXPECT_EQ(code.rate_code, 1);
    EXPECT_STREQ(midi_rate(3).name, "30 fps (Non-Drop)");
    // Piece 3 twice and no piece 5.
    std::vector<uint32_t> broken = quarter_frames(1, 2, 3, 4, 1);
    broken[5] = broken[3];
    EXPECT_FALSE(decode_quarter_frames(broken, code));

    make_midi({});
    for (uint32_t piece : broken) {
        midi->dispatch(midi_event{piece, 0});
    }
    for (uint32_t piece : quarter_frames(23, 59, 59, 29, 3)) {
        midi->dispatch(midi_event{piece, 0});
    }
    EXPECT_EQ(playlist.shown(), std::vector<std::string>{"23:59:59:29"});
    EXPECT_EQ(midi->rate_code(), 3);
    // A group cut by a read error starts again.
    midi->dispatch(midi_event{quarter_frames(0, 0, 1, 0, 1)[0], 0});
    midi->read_failed();
    for (uint32_t piece : quarter_frames(0, 0, 2, 0, 1)) {
        midi->dispatch(midi_event{piece, 0});
    }
    EXPECT_EQ(playlist.shown().back(), "00:00:02:00");

    // A full-frame message rewinds the playlist.
    midi->dispatch(midi_event{0x017F7FF0u, 0});
    EXPECT_EQ(playlist.rewinds.load(), 1);

    // Over OSC: two quarter frames' data bytes per word.
    const uint32_t words[4] = {0x01000400u, 0x02000300u, 0x03000200u, 0x03000100u};
    midi->receive_packed_mtc(words);
    EXPECT_EQ(playlist.shown().back(), "17:50:35:20");
    EXPECT_EQ(midi->rate_code(), 1);
    EXPECT_EQ(playlist.rewinds.load(), 1);
}

TEST_F(midi_test, time_code_at_25_fps_positions_a_clip_to_the_frame)
{
    frame_time_clock clock;
    qel_seam_filling<qel_midi_clock_target> filled(midi_clock_seam, &clock);
    counted_media movie(100, 40.0f);
    qel_clip clip;
    clip.set_media(&movie);
    clip.prepared_count = 3;
    clip.advance_playback();
    ASSERT_EQ(clip.get_current_frame(), 0.0f);

    make_midi({"Keys"});
    // Two seconds of time code, 00:00:00:00 to 00:00:01:24: a group of eight quarter frames
    // every two frames.
    for (int frame = 0; frame < 50; frame += 2) {
        for (uint32_t piece : quarter_frames(0, 0, frame / 25, frame % 25, 1)) {
            keys_in->feed(piece);
        }
    }
    read_inputs();
    EXPECT_EQ(frame_time.load(), 12000);
    // The canvas keeps its own clock out meanwhile: the clock moves by time code alone.
    clip.advance_playback();
    EXPECT_NEAR(clip.get_current_frame(), 50.0f, 1.0f);
    EXPECT_EQ(playlist.shown().back(), "00:00:01:23");
    EXPECT_EQ(midi->last_timecode(), "00:00:01:23");
    midi.reset();
}

TEST_F(midi_test, midi_clock_gives_the_generators_panel_its_tempo)
{
    config->set_int("/generators/", "beatdetectiontype", qel_linksunten::tempo_midi_clock);
    qel_linksunten panel;
    make_midi({});
    // 24 clocks a beat at 120 beats a minute; 23 are not enough.
    for (int i = 0; i < 23; ++i) {
        midi->dispatch(midi_event{message(0xF8, 0), 1000 + i * 20833 / 1000});
    }
    EXPECT_EQ(panel.beat_detection_value(), 0.0f);
    midi->dispatch(midi_event{message(0xF8, 0), 1000 + 23 * 20833 / 1000});
    EXPECT_EQ(panel.beat_detection_value(), 120.0f);
}

}  // namespace
