// The MIDI ports on PortMidi (ALSA underneath).
#include "control/midi_ports.h"

#include <portmidi.h>
#include <porttime.h>

namespace {

// Owns one open PortMidi input stream: the constructor takes a stream that open_input has already
// opened, and the destructor closes it. Such an object has to be destroyed before terminate()
// shuts PortMidi down.
class portmidi_input : public midi_input_port {
public:
    explicit portmidi_input(PortMidiStream* stream) : stream(stream) {}
    ~portmidi_input() override { Pm_Close(stream); }

    // Returns 1 when an event is waiting, 0 when there is none and -1 for any other result, so a
    // device error is not taken for an idle port.
    int poll() override
    {
        const PmError result = Pm_Poll(stream);
        return result == pmGotData ? 1 : result == pmNoData ? 0 : -1;
    }
    // Takes at most one event per call and returns 1, 0 or -1 as poll() does. The event is written
    // just for 1; on 0 and -1 the caller's object keeps its old contents.
    int read(midi_event& event) override
    {
        PmEvent read_event{};
        const int count = Pm_Read(stream, &read_event, 1);
        // A negative count is a PortMidi error code, such as a buffer overflow, and not a number
        // of events.
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            return 0;
        }
        event.message = static_cast<uint32_t>(read_event.message);
        event.timestamp = static_cast<int32_t>(read_event.timestamp);
        return 1;
    }

private:
    PortMidiStream* stream;
};

class portmidi_output : public midi_output_port {
public:
    explicit portmidi_output(PortMidiStream* stream) : stream(stream) {}
    ~portmidi_output() override { Pm_Close(stream); }

    bool write_short(uint32_t message) override
    {
        // The time stamp 0 goes unused here, because open_output opens the stream with latency 0
        // and PortMidi then sends at once.
        return Pm_WriteShort(stream, 0, static_cast<PmMessage>(message)) == pmNoError;
    }

private:
    PortMidiStream* stream;
};

// System reset, active sensing, 0xFD, start and tick.
constexpr int32_t dropped_messages = 0xE600;

class portmidi_ports : public midi_ports {
public:
    bool initialize() override
    {
        // Time stamps count from here, in milliseconds.
        if (!Pt_Started()) {
            // The streams below are opened without a time function of their own, so PortMidi
            // stamps events from this 1 ms timer.
            Pt_Start(1, nullptr, nullptr);
        }
        return Pm_Initialize() == pmNoError;
    }
    void terminate() override { Pm_Terminate(); }

    std::vector<midi_port_info> devices() override
    {
        std::vector<midi_port_info> list;
        const int count = Pm_CountDevices();
        for (int i = 0; i < count; ++i) {
            midi_port_info info;
            if (const PmDeviceInfo* device = Pm_GetDeviceInfo(i)) {
                info.known = true;
                info.name = device->name ? device->name : "";
                info.input = device->input != 0;
                info.output = device->output != 0;
            }
            // An entry is added even when PortMidi gives no information, so the position in the
            // list stays the device number that open_input and open_output expect.
            list.push_back(info);
        }
        return list;
    }

    std::unique_ptr<midi_input_port> open_input(int device, int buffer_size) override
    {
        PortMidiStream* stream = nullptr;
        if (Pm_OpenInput(&stream, device, nullptr, buffer_size, nullptr, nullptr) != pmNoError) {
            if (stream) {
                Pm_Close(stream);
            }
            return nullptr;
        }
        // Bit n of the mask drops status 0xF0 + n. 0xE600 has bits 9, 10, 13, 14 and 15 set, so
        // 0xFE (bit 14) is dropped while the clock 0xF8 (bit 8) still arrives.
        Pm_SetFilter(stream, dropped_messages);
        return std::make_unique<portmidi_input>(stream);
    }

    std::unique_ptr<midi_output_port> open_output(int device) override
    {
        PortMidiStream* stream = nullptr;
        if (Pm_OpenOutput(&stream, device, nullptr, 128, nullptr, nullptr, 0) != pmNoError) {
            if (stream) {
                Pm_Close(stream);
            }
            return nullptr;
        }
        return std::make_unique<portmidi_output>(stream);
    }
};

}  // namespace

std::unique_ptr<midi_ports> make_portmidi_ports()
{
    return std::make_unique<portmidi_ports>();
}
