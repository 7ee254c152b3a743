#pragma once
// The MIDI ports as the MIDI device sees them: the devices the system lists, and input and output
// streams of short messages (status byte in bits 0-7, first data byte in bits 8-15, second in
// 16-23; the fourth byte of a system-exclusive word in 24-31). The real one runs on PortMidi over
// ALSA (make_portmidi_ports); tests put a fake in its place. A machine without MIDI lists no
// device, which is a normal state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct midi_port_info {
    // False for a device the system lists without information.
    bool known = false;
    std::string name;
    bool input = false;
    bool output = false;
};

struct midi_event {
    uint32_t message = 0;
    // Milliseconds on the ports' clock.
    int32_t timestamp = 0;
};

class midi_input_port {
public:
    virtual ~midi_input_port() = default;
    // 1 when an event waits, 0 when none does, negative on an error.
    virtual int poll() = 0;
    // 1 with the next event, 0 when none waits, negative on an error (an overflow).
    virtual int read(midi_event& event) = 0;
};

class midi_output_port {
public:
    virtual ~midi_output_port() = default;
    // Sends one short message at once; false on an error.
    virtual bool write_short(uint32_t message) = 0;
};

class midi_ports {
public:
    virtual ~midi_ports() = default;
    // False when the MIDI system cannot start: then nothing else is asked.
    virtual bool initialize() = 0;
    virtual void terminate() = 0;
    // Every device in device order.
    virtual std::vector<midi_port_info> devices() = 0;
    // Opens an input with an event buffer of the given size, dropping system reset, active
    // sensing, the undefined status 0xFD, start and tick; null on an error.
    virtual std::unique_ptr<midi_input_port> open_input(int device, int buffer_size) = 0;
    // Opens an output that sends at once; null on an error.
    virtual std::unique_ptr<midi_output_port> open_output(int device) = 0;
};

std::unique_ptr<midi_ports> make_portmidi_ports();
