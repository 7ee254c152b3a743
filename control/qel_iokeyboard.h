#pragma once
// The keyboard device: key presses and releases on the program's windows as IO events, so that
// mapping lines bind keys (with Shift and Ctrl) to widgets. Key A is the modifier set (1 Shift,
// 2 Ctrl), key B the toolkit's key code with the letters given in lower case (97 to 122); the
// value is 1 for a press and 0 for a release. A held key's repeats enter nothing more.
//
// While it exists it is the canvases' key receiver (shell/key_receiver.h). GUI thread only.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"
#include "shell/key_receiver.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class wxKeyEvent;

class qel_iokeyboard : public qel_iobase, public process_wide<qel_iokeyboard> {
public:
    qel_iokeyboard();
    ~qel_iokeyboard() override;

    // Every key name, in byte order.
    std::vector<std::string> list_event_names() override;
    std::string type_name() const override { return "Keyboard"; }
    // "(shift+)" and "(ctrl+)" as the modifiers ask, then the key's name, or the character of
    // the low eight bits of a key without one; "--/--" for no event.
    std::string event_name(int32_t key_a, int32_t key_b) const override;
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override;

    // A key went down (down) or up. Nothing while the program is in kiosk mode, while a spin
    // control takes the typing, for Shift or Ctrl alone, and for a value the key already has.
    void on_key(const wxKeyEvent& event, bool down);
    void on_key(int32_t key_code, bool shift, bool ctrl, bool down);

private:
    // Key name to key code, in byte order of the names.
    std::map<std::string, int32_t> key_names;
    // Modifier set to key code to the value entered last.
    std::map<int32_t, std::map<int32_t, float>> key_states;
};

// The canvases' keys go to the keyboard device while it exists.
class keyboard_key_receiver final : public qel_key_receiver {
public:
    bool receive_key(wxKeyEvent& event, int pressed) override;
};
