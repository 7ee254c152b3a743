// The MIDI device on PortMidi against a peer on the ALSA sequencer, where the machine has one
// (/dev/snd/seq): the test's own sequencer port is listed, chosen and opened both ways; a control
// change the peer sends moves a mapped widget, and the device's feedback reaches the peer. Without
// a sequencer the device starts with no devices, which is a normal state.
#include "control/qel_iomidi.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/control/mapping_lines.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const peer_name = "orvella test peer";

// A sequencer client with one port that others can read from and write to.
class sequencer_peer {
public:
    sequencer_peer()
    {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq = nullptr;
            return;
        }
        snd_seq_set_client_name(seq, peer_name);
        port = snd_seq_create_simple_port(seq, peer_name,
                                          SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                              SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    ~sequencer_peer()
    {
        if (seq) {
            snd_seq_close(seq);
        }
    }
    bool ready() const { return seq && port >= 0; }

    // A control change to every port subscribed to ours.
    void send_controller(int channel, int controller, int value)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, port);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        snd_seq_ev_set_controller(&event, channel, controller, value);
        snd_seq_event_output_direct(seq, &event);
    }

    // The control changes received within the time, as (channel, controller, value).
    std::vector<std::vector<int>> receive_controllers(int milliseconds)
    {
        std::vector<std::vector<int>> received;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            snd_seq_event_t* event = nullptr;
            if (snd_seq_event_input(seq, &event) >= 0 && event) {
                if (event->type == SND_SEQ_EVENT_CONTROLLER) {
                    received.push_back({event->data.control.channel, static_cast<int>(event->data.control.param),
                                        event->data.control.value});
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return received;
    }

private:
    snd_seq_t* seq = nullptr;
    int port = -1;
};

TEST(midi_alsa_port, a_sequencer_peer_drives_a_widget_and_hears_its_feedback)
{
    temp_folder folder{"orvella_midi_alsa"};
    singleton_ref<qel_config> config;
    qel_widgetregistry registry;
    frame_time = 1000;
    if (access("/dev/snd/seq", R_OK | W_OK) != 0) {
        // No sequencer: PortMidi lists nothing and the device runs without inputs and outputs.
        qel_iomidi midi;
        EXPECT_EQ(midi.input_count() + midi.output_count(), 0u);
        GTEST_SKIP() << "no ALSA sequencer on this machine";
    }
    sequencer_peer peer;
    ASSERT_TRUE(peer.ready());
    const std::vector<std::string> listed = qel_iomidi::list_devices();
    ASSERT_NE(std::find(listed.begin(), listed.end(), std::string(peer_name)), listed.end());
    ASSERT_NE(std::find(listed.begin(), listed.end(), std::string(peer_name) + " (output)"), listed.end());
    config->set_string_array("/io/midi/devices/", "active_midi_devices", {wxString(peer_name) + " (output)"});

    widget_probe fader;
    fader.set_address("/qel/fader");
    qel_iomidi midi;
    ASSERT_EQ(midi.input_count(), 1u);
    ASSERT_EQ(midi.output_count(), 1u);
    // The fresh output centres the motor faders.
    const std::vector<std::vector<int>> centred = peer.receive_controllers(300);
    EXPECT_NE(std::find(centred.begin(), centred.end(), std::vector<int>{0, 85, 64}), centred.end());

    midi.apply_mappings(one_line_configuration(2, 7, 1, "/qel/fader"));
    for (int tries = 0; tries < 200 && fader.get_value() < 0.7f; ++tries) {
        if (tries % 20 == 0) {
            peer.send_controller(2, 7, 100);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        midi.tick();
    }
    EXPECT_NEAR(fader.get_value(), 100 * 0.00787401f, 1e-5);

    io_midi_feedback().send_midi_feedback("/qel/fader", 0.25f);
    const std::vector<std::vector<int>> fed_back = peer.receive_controllers(300);
    EXPECT_NE(std::find(fed_back.begin(), fed_back.end(), std::vector<int>{2, 7, 32}), fed_back.end());
}

}  // namespace
