/*
 * Finds a device through an exchangeable driver and sends it settings. Both vga2usb_set_frame_rate
 * and vga2usb_apply_adjustments open a device for the one call and release it when the unique_ptr
 * goes. For adjustments, the text is parsed into vga2usb_grab_parameters with flags for the given
 * settings, encoded into a 32-byte block and handed to the device. With the built-in driver a
 * device can be found, but its requests return false.
 */
#include "platform/vga2usb.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Writes the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void put_le32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

// A device file of the system's driver. The file is opened for reading and writing so that no
// other program grabs from the device meanwhile. The driver's request codes are not published for
// this system, so requests are refused (and noted once); finding and holding the device works.
class system_device : public vga2usb_device {
public:
    explicit system_device(int handle) : handle(handle) {}
    ~system_device() override { ::close(handle); }

    bool set_property(uint32_t, const std::vector<int32_t>&) override { return refuse(); }
    bool get_property(uint32_t, std::vector<int32_t>&) override { return refuse(); }
    bool set_grab_parameters(const uint8_t*) override { return refuse(); }

private:
    static bool refuse()
    {
        // Shared by all devices; exchange lets just one thread see false, so the note appears once
        // per run.
        static std::atomic<bool> noted{false};
        if (!noted.exchange(true)) {
            std::fprintf(stderr, "epiphan: the driver's requests are not available on this system\n");
        }
        return false;
    }

    int handle;
};

class system_driver : public vga2usb_driver {
public:
    std::unique_ptr<vga2usb_device> open_device(unsigned long number) override
    {
        char path[64];
        std::snprintf(path, sizeof path, "/dev/vga2usb%lu", number);
        const int handle = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (handle < 0) {
            return nullptr;
        }
        return std::make_unique<system_device>(handle);
    }
};

std::atomic<vga2usb_driver*>& installed_driver()
{
    static std::atomic<vga2usb_driver*> value{nullptr};
    return value;
}

// The value of a token after its prefix as a signed decimal number. Empty: has_value false.
// Characters after the number, or a number out of range: false.
bool read_token_value(const std::string& text, bool& has_value, int64_t& value)
{
    has_value = false;
    if (text.empty()) {
        return true;
    }
    // strtoll sets errno on overflow but does not clear it, so an older ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // Rejects "x" (no digits), "5a" (text after the number) and values beyond 64 bits.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) {
        return false;
    }
    has_value = true;
    value = parsed;
    return true;
}

bool starts_with(const std::string& text, const char* prefix, std::string& rest)
{
    const size_t length = std::strlen(prefix);
    if (text.compare(0, length, prefix) != 0) {
        return false;
    }
    rest = text.substr(length);
    return true;
}

bool fits_int32(int64_t value)
{
    return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

// Each field is placed by its byte offset and not by the struct's layout, so the machine's padding
// and byte order do not matter. Signed shifts go out in two's complement: -2 becomes FE FF FF FF.
void encode_vga2usb_grab_parameters(const vga2usb_grab_parameters& parameters, uint8_t out[32])
{
    std::memset(out, 0, 32);
    put_le32(out + 0, parameters.flags);
    put_le32(out + 4, static_cast<uint32_t>(parameters.horizontal_shift));
    out[8] = parameters.phase;
    std::memcpy(out + 9, parameters.gain, 3);
    std::memcpy(out + 12, parameters.offset, 3);
    out[15] = parameters.reserved0;
    put_le32(out + 16, static_cast<uint32_t>(parameters.vertical_shift));
    put_le32(out + 20, static_cast<uint32_t>(parameters.pll_shift));
    std::memcpy(out + 24, parameters.reserved, 8);
}

vga2usb_driver& current_vga2usb_driver()
{
    if (vga2usb_driver* driver = installed_driver().load()) {
        return *driver;
    }
    static system_driver system;
    return system;
}

// The pointer is only stored: the driver stays the caller's and must live as long as it is
// installed or in use. Null brings the system driver back.
void install_vga2usb_driver(vga2usb_driver* driver)
{
    installed_driver() = driver;
}

std::unique_ptr<vga2usb_device> find_vga2usb_device()
{
    vga2usb_driver& driver = current_vga2usb_driver();
    // Counts down from 14 to 0, so with devices 2 and 5 free to open, 5 is taken. An open that
    // fails just moves on to the next number.
    for (long number = 14; number >= 0; --number) {
        if (std::unique_ptr<vga2usb_device> device = driver.open_device(static_cast<unsigned long>(number))) {
            return device;
        }
    }
    return nullptr;
}

void vga2usb_set_frame_rate(int32_t frames_per_second)
{
    std::unique_ptr<vga2usb_device> device = find_vga2usb_device();
    if (!device) {
        return;
    }
    device->set_property(3, {512});
    device->set_property(2, {1024, 768});
    device->set_property(7, {2});
    // Sent as a hundredfold: 30 becomes 3000. The product is formed in 64 bits because a large
    // int32_t times 100 would overflow.
    device->set_property(12, {static_cast<int32_t>(static_cast<int64_t>(frames_per_second) * 100)});
    std::vector<int32_t> answer;
    device->get_property(12, answer);
}

vga2usb_adjustment_parse parse_vga2usb_adjustments(const std::string& text)
{
    vga2usb_adjustment_parse result;
    if (text == "DEFAULT") {
        return result;
    }
    vga2usb_grab_parameters& p = result.parameters;
    // Text past 255 characters is dropped, so a token across that limit is read cut short.
    const std::string limited = text.substr(0, 255);
    size_t start = 0;
    // An empty remainder after a last colon passes as an empty token; the final token sets start
    // past the end and stops the loop. "hs=-3::gain=300" gives a shift of -3, skips the empty
    // token and sets all three gains to 255.
    while (start <= limited.size()) {
        size_t end = limited.find(':', start);
        if (end == std::string::npos) {
            end = limited.size();
        }
        const std::string token = limited.substr(start, end - start);
        start = end + 1;
        if (token.empty()) {
            continue;
        }
        std::string rest;
        bool has_value = false;
        int64_t value = 0;
        bool understood = false;
        if (starts_with(token, "hs=", rest)) {
            // "hs=" without a number is accepted and changes nothing, not even the flag.
            understood = read_token_value(rest, has_value, value) && (!has_value || fits_int32(value));
            if (understood && has_value) {
                p.horizontal_shift = static_cast<int32_t>(value);
                p.flags |= vga2usb_flag_horizontal_shift;
            }
        } else if (starts_with(token, "vs=", rest)) {
            understood = read_token_value(rest, has_value, value) && (!has_value || fits_int32(value));
            if (understood && has_value) {
                p.vertical_shift = static_cast<int32_t>(value);
                p.flags |= vga2usb_flag_vertical_shift;
            }
        } else if (starts_with(token, "phase=", rest)) {
            understood = read_token_value(rest, has_value, value);
            if (understood && has_value) {
                // Keeps the low eight bits instead of clamping: 257 gives 1, -1 gives 255.
                p.phase = static_cast<uint8_t>(value);
                p.flags |= vga2usb_flag_phase;
            }
        } else if (starts_with(token, "offset=", rest)) {
            understood = read_token_value(rest, has_value, value);
            if (understood && has_value) {
                // Clamped, unlike phase: 100 gives 63 and -5 gives 0.
                const uint8_t limited_value = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 63));
                std::fill(std::begin(p.offset), std::end(p.offset), limited_value);
                // One flag covers offset and gain, and the block carries both even when the text
                // names one.
                p.flags |= vga2usb_flag_gain_offset;
            }
        } else if (starts_with(token, "gain=", rest)) {
            understood = read_token_value(rest, has_value, value);
            if (understood && has_value) {
                const uint8_t limited_value = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
                std::fill(std::begin(p.gain), std::end(p.gain), limited_value);
                p.flags |= vga2usb_flag_gain_offset;
            }
        } else if (starts_with(token, "pll=", rest)) {
            understood = read_token_value(rest, has_value, value);
            if (understood && has_value) {
                p.pll_shift = static_cast<int32_t>(value & 0xFF);
                p.flags |= vga2usb_flag_pll_shift;
            }
        }
        // An unknown prefix also lands here. Parameters from earlier tokens stay in result, so
        // callers must look at valid first.
        if (!understood) {
            result.valid = false;
            result.bad_token = token;
            return result;
        }
    }
    return result;
}

void vga2usb_apply_adjustments(const std::string& text)
{
    std::unique_ptr<vga2usb_device> device = find_vga2usb_device();
    if (!device) {
        return;
    }
    const vga2usb_adjustment_parse parsed = parse_vga2usb_adjustments(text);
    if (!parsed.valid) {
        std::fprintf(stderr, "%s: invalid adjustment %s\n", "epiphan", parsed.bad_token.c_str());
        return;
    }
    uint8_t block[32];
    encode_vga2usb_grab_parameters(parsed.parameters, block);
    device->set_grab_parameters(block);
}
