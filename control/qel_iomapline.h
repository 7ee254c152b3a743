#pragma once
// One mapping line of an IO device: when the event (key A, key B) arrives, act on the widget at
// the receiver address and run the line's script.

#include <cstdint>
#include <string>

// Key value meaning "no event"; a line or a parsed name with it in either key addresses nothing.
constexpr int32_t io_no_key = -33;

// Event kinds.
enum qel_io_kind : int32_t {
    io_kind_set = 1,        // the value is absolute
    io_kind_increment = 2,  // MIDI data increment
    io_kind_decrement = 3,  // MIDI data decrement: the line's delta is used negated
};

// Device codes carried by every event.
enum qel_io_device_code : int32_t {
    io_device_keyboard = 2,
    io_device_midi = 3,
    io_device_dmx = 4,
    io_device_wii = 5,
    io_device_optimus = 6,
    io_device_timer = 7,
    io_device_tuio = 8,
};

// Action types, stored in mapping files. Type 1 sets the receiver at once; every other type starts
// the receiver's value animator with that number as its curve type.
enum qel_io_action : int32_t {
    io_action_nothing = 0,          // "do nothing": stops an animation of the receiver
    io_action_pass_value = 1,       // "pass value"
    io_action_pass_opposite = 2,    // "pass opposite value"
    io_action_go_to = 3,            // "go to"
    io_action_go_for_stop = 4,      // "go for and stop"
    io_action_go_for_loop = 5,      // "go for and loop"
    io_action_go_for_bounce = 6,    // "go for and bounce"
    io_action_go_to_jittering = 7,  // "go to jittering"
    io_action_random_move = 8,      // "randomly move"
};

struct qel_iomapline {
    int32_t key_a = io_no_key;
    int32_t key_b = io_no_key;
    // Remote address of the target widget.
    std::string receiver = "[no receiver]";
    // Amount of the action (negated for decrement events).
    double delta = 0.0;
    // Duration of the action in milliseconds.
    double time = 0.0;
    int32_t type = io_action_pass_value;
    // The line's JavaScript, kept as read so that it is stored unchanged.
    std::string script;
    // The line's script in the script engine (control/qel_script_engine.h) while the line is
    // live; 0 when it has none. Copies of the line name the same script.
    int32_t script_handle = 0;
};
