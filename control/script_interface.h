#pragma once
// What a script sees of the program, installed on each script global:
// - the object "qel" (class qel): the live numbers width, height (main canvas, pixels), outwidth,
//   outheight (render size), millis (this frame's time) and framecounter; the device functions
//   dmx(channel), midi(a, b), keyboard(a, b), wii(a, b) (the device's last value, 0 when none),
//   send_dmx(channel, value), send_midi(channel from 1, controller, value), send_osc(host, port,
//   address, type tags "i" "d" "c" "b", values...), widget(path), grabber(name) and
//   makescreenshot(file name);
// - the classes widget (a widget by remote path: isvalid, getValue, setValue, animate, media),
//   media (the media of a clip: getVariable, setVariable, getMediaName) and grabber (a keystone
//   element by name: getGrabSizeX, getGrabSizeY, getData), each made with `new`;
// - the function print_console(text).
//
// Wrong argument counts stop the script without a catchable exception (the report names the
// function); a function called on an object of another class, and a constructor called without
// `new`, throw a catchable Error. Scripts reach no file but the screenshot they ask for, which is
// saved as a plain file name in the screenshot folder; a mapping line's script gets at most one a
// second (control/script_screenshot_gate.h).

#include <cstdint>

#include <js/TypeDecls.h>

struct JSClass;

// Slots of a script global that hold the classes' prototypes.
enum script_global_slot : uint32_t {
    script_slot_qel_proto = 0,
    script_slot_media_proto = 1,
    script_slot_widget_proto = 2,
    script_slot_grabber_proto = 3,
};

extern const JSClass script_global_class;

// Installs the classes, the object "qel" and print_console on the global, whose realm is entered.
// False when the engine refused (an exception may be pending).
bool install_script_interface(JSContext* cx, JS::HandleObject global);
