#pragma once
// Simulated IO events: a line of text that enters an event on one of the IO devices as if the
// device had produced it, so that its mapping lines and listeners run. The OSC address
// "/qel/io/simulate", the kiosk menu, the start-up command ("default_start_io_command" under
// "/windows/misc/") and playlist cues use this form:
//
//     <device> <event name> [<value> [<mode>]]
//
// device "Midi", "DMX", "Keyboard" or "Wii" (exactly so); the event name as the device shows it
// (for DMX the channel number); the value a number in C notation, 0 when missing; mode
// "Increment" or "Decrement", anything else sets. Several commands are separated by ",".
//
// Simulated events are never distributed to other servers. GUI thread; the event is applied at the
// device's next tick.

#include <string>

// Runs each comma-separated command in order; a piece between two adjacent commas is run too (and
// reports its missing arguments), a trailing comma adds nothing.
void run_io_commands(const std::string& text);

// Parses one command and enters its event; a command that cannot be read is reported and enters
// nothing. Returns whether an event was entered.
bool simulate_io_event(const std::string& command);
