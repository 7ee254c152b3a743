#pragma once
// A Wii remote as the program sees it: its buttons and the four infrared dots its camera sees.
// The system's remote comes through the kernel's Wii remote driver, which shows a connected
// (Bluetooth-paired) remote as input devices ("Nintendo Wii Remote" for the buttons, "Nintendo Wii
// Remote IR" for the camera, which runs while that device is open); tests give a fake. No remote
// being there is a normal state.

#include <cstdint>
#include <memory>

namespace platform {

struct wii_remote_state {
    // The remote's button bits: 0x0001 Left, 0x0002 Right, 0x0004 Down, 0x0008 Up, 0x0010 Plus,
    // 0x0100 Two, 0x0200 One, 0x0400 B, 0x0800 A, 0x1000 Minus, 0x8000 Home.
    uint16_t buttons = 0;
    struct ir_dot {
        bool visible = false;
        int x = 0;  // 0..1023
        int y = 0;  // 0..767
    };
    ir_dot dots[4];
};

// What refresh reports as changed.
enum wii_remote_change : unsigned { wii_buttons_changed = 1u, wii_ir_changed = 2u };

class wii_remote {
public:
    virtual ~wii_remote() = default;

    // Connects to the first remote there is; false when there is none.
    virtual bool connect() = 0;
    // The four player lights, bit 0 the first.
    virtual void set_leds(unsigned bits) = 0;
    virtual bool extension_connected() = 0;
    // The input report the remote sends (0x33 buttons, motion and camera; 0x37 with the extension).
    virtual void set_report_type(int report, bool ir) = 0;
    // Takes over the newest state when it changed since the last call; what changed, as
    // wii_remote_change bits (0: nothing, the state is left as it was). A remote that went away
    // stays silent.
    virtual unsigned refresh(wii_remote_state& state) = 0;
};

// The remote through the kernel's input devices.
std::unique_ptr<wii_remote> make_system_wii_remote();

}  // namespace platform
