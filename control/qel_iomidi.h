#pragma once
// The MIDI device: notes and controllers of the chosen inputs become IO events (key A the channel
// 0..15, key B the note or controller number), control changes go out to the chosen outputs
// (motor faders, scripts), MIDI time code is decoded and handed to the playlist and drives the
// frame clock, and MIDI clock feeds the generators panel's tempo.
//
// The inputs are polled by a thread of the device's own, which runs while at least one input is
// open; mapped actions still run on the GUI thread (qel_iobase). The choice of devices is read at
// construction ("active_midi_devices" under "/io/midi/devices/"): it takes effect at the next start.

#include "control/midi_ports.h"
#include "control/qel_iobase.h"
#include "shell/process_wide.h"
#include "shell/qel_seam.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class qel_playlist_timecode;

// The frame clock of the main canvas, as MIDI time code drives it: each quarter frame moves the
// clock on by its length and keeps the canvas's own clock from overwriting it for a while. Any
// thread.
class qel_midi_clock_target {
public:
    virtual void advance_clock(int64_t milliseconds) = 0;

protected:
    ~qel_midi_clock_target() = default;
};
extern qel_seam<qel_midi_clock_target> midi_clock_seam;

// The MTC rate field.
struct midi_timecode_rate {
    const char* name;
    double ms_per_frame;
};
const midi_timecode_rate& midi_rate(int rate_code);

// A decoded time code.
struct midi_timecode {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    int rate_code = 0;
};

// Decodes a group of eight quarter-frame messages; false unless each piece 0..7 is there once.
bool decode_quarter_frames(const std::vector<uint32_t>& messages, midi_timecode& code);
// "hh:mm:ss:ff".
std::string timecode_text(const midi_timecode& code);

class qel_iomidi : public qel_iobase, public process_wide<qel_iomidi> {
public:
    // Opens the chosen devices of the ports (PortMidi unless given). The time code goes to the
    // given playlist, or to the editor's playlist when none is given.
    explicit qel_iomidi(std::unique_ptr<midi_ports> ports = nullptr, qel_playlist_timecode* timecode = nullptr);
    // Stops the input thread, closes the inputs, then the outputs.
    ~qel_iomidi() override;

    // The devices the ports list, each its name with " (output)" for an output; what the IO
    // settings offer for "active_midi_devices".
    static std::vector<std::string> list_devices(midi_ports& ports);
    static std::vector<std::string> list_devices();

    // A control change (status 0xB0 + channel key A, controller key B, data value x 128 held to
    // 0..127) to every output; false without outputs, else whether the last write went out.
    bool send_value(int32_t key_a, int32_t key_b, float value) override;
    std::string type_name() const override { return "Midi"; }
    // "a/b" in decimal; "--/--" for no event.
    std::string event_name(int32_t key_a, int32_t key_b) const override;
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override;

    // What the input thread does with each message it reads.
    void dispatch(const midi_event& event);
    // What it does on a read error: reports it and drops the partial time code.
    void read_failed();
    // A complete time code received over OSC ("/qel/midi"): four words, each holding two quarter
    // frames' data bytes. Shown on the playlist; neither rewinds it nor moves the frame clock.
    void receive_packed_mtc(const uint32_t words[4]);

    // The rate of the last decoded time code.
    int rate_code() const { return current_rate.load(); }
    size_t input_count() const { return inputs.size(); }
    size_t output_count() const { return outputs.size(); }
    // The last time code shown, "hh:mm:ss:ff"; empty before the first.
    std::string last_timecode() const;

private:
    void open_devices();
    void run_inputs();
    void quarter_frame(const midi_event& event);
    void show_timecode(const midi_timecode& code);

    std::unique_ptr<midi_ports> ports;
    bool ports_ready = false;
    qel_playlist_timecode* timecode_target = nullptr;
    std::vector<std::unique_ptr<midi_input_port>> inputs;
    std::vector<std::unique_ptr<midi_output_port>> outputs;
    bool translate_note_on_off = false;
    bool time_sync_to_mtc = true;
    bool timecode_to_playlist = true;
    std::atomic<int> current_rate{0};
    // The input thread's alone.
    std::vector<midi_event> quarter_frames;
    mutable std::mutex timecode_lock;
    std::string shown_timecode;
    std::atomic<bool> stop_requested{false};
    std::thread reader;
};
