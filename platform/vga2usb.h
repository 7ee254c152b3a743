#pragma once
// Frame grabbers of the VGA2USB family, reached through their driver's device files.
//
// The grabber helpers of the media engine (frame-rate limit for live capture, picture adjustments
// for the slide grabber) talk to a device through vga2usb_device: driver properties by number and
// the 32-byte grab-parameter record. The driver in use opens device number n; the system driver
// opens "/dev/vga2usb<n>". Tests install a driver of their own.
//
// With no device present every helper does nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The driver's grab-parameter block: 32 bytes, little-endian, all zero unless set.
struct vga2usb_grab_parameters {
    uint32_t flags = 0;             // vga2usb_flag_* below
    int32_t horizontal_shift = 0;
    uint8_t phase = 0;
    uint8_t gain[3] = {0, 0, 0};    // red, green, blue
    uint8_t offset[3] = {0, 0, 0};  // red, green, blue
    uint8_t reserved0 = 0;
    int32_t vertical_shift = 0;
    int32_t pll_shift = 0;
    uint8_t reserved[8] = {};
};
static_assert(sizeof(vga2usb_grab_parameters) == 32, "grab-parameter block is 32 bytes");
static_assert(offsetof(vga2usb_grab_parameters, horizontal_shift) == 4, "grab-parameter layout");
static_assert(offsetof(vga2usb_grab_parameters, phase) == 8, "grab-parameter layout");
static_assert(offsetof(vga2usb_grab_parameters, gain) == 9, "grab-parameter layout");
static_assert(offsetof(vga2usb_grab_parameters, offset) == 12, "grab-parameter layout");
static_assert(offsetof(vga2usb_grab_parameters, vertical_shift) == 16, "grab-parameter layout");
static_assert(offsetof(vga2usb_grab_parameters, pll_shift) == 20, "grab-parameter layout");

constexpr uint32_t vga2usb_flag_horizontal_shift = 0x01;
constexpr uint32_t vga2usb_flag_phase = 0x02;
constexpr uint32_t vga2usb_flag_gain_offset = 0x04;
constexpr uint32_t vga2usb_flag_vertical_shift = 0x08;
constexpr uint32_t vga2usb_flag_pll_shift = 0x10;

// The 32 bytes of the block as the driver receives them (little-endian).
void encode_vga2usb_grab_parameters(const vga2usb_grab_parameters& parameters, uint8_t out[32]);

// One opened grabber. Closed when the object goes.
class vga2usb_device {
public:
    virtual ~vga2usb_device() = default;
    // Sets a driver property to one or more 32-bit values; false when the driver refused it.
    virtual bool set_property(uint32_t property, const std::vector<int32_t>& values) = 0;
    // Reads a driver property; false when the driver refused it.
    virtual bool get_property(uint32_t property, std::vector<int32_t>& values) = 0;
    // Sends the grab-parameter block (32 bytes); false when the driver refused it.
    virtual bool set_grab_parameters(const uint8_t block[32]) = 0;
};

// Opens device number n, or gives null when there is no such device or it cannot be opened.
class vga2usb_driver {
public:
    virtual ~vga2usb_driver() = default;
    virtual std::unique_ptr<vga2usb_device> open_device(unsigned long number) = 0;
};

// The driver in use: the installed one, else the system's device files.
vga2usb_driver& current_vga2usb_driver();
// Installs a driver (tests); null goes back to the system's.
void install_vga2usb_driver(vga2usb_driver* driver);

// The first device that opens, trying numbers 14, 13, .. 0; null when none does.
std::unique_ptr<vga2usb_device> find_vga2usb_device();

// Fixes the grabber's output at 1024 x 768 and limits it to the given frame rate.
void vga2usb_set_frame_rate(int32_t frames_per_second);

// Result of reading an adjustment text.
struct vga2usb_adjustment_parse {
    bool valid = true;
    std::string bad_token;  // the first token that was not understood
    vga2usb_grab_parameters parameters;
};
// Reads "DEFAULT" or tokens such as "hs=4:vs=-2:gain=200" (hs, vs, phase, offset, gain, pll).
vga2usb_adjustment_parse parse_vga2usb_adjustments(const std::string& text);
// Sends the adjustments of the text to the grabber found; a bad token is reported on the standard error
// stream as "epiphan: invalid adjustment <token>" and nothing is sent.
void vga2usb_apply_adjustments(const std::string& text);
