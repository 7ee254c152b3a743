/*
 * Reads a Wii remote through the kernel's input devices, without blocking. connect scans
 * /dev/input for the button device and remembers the sibling devices that share its parent in
 * /sys; set_report_type then opens or closes the camera device, and set_leds writes to the LED
 * files below that parent. refresh drains both descriptors through read_events, which gathers
 * single events in pending and moves them to current when a report is complete. A descriptor of -1
 * means not open, and every reader accepts it, so calls before connect do nothing.
 */
#include "platform/wii_remote.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace platform {

namespace {

// The kernel driver's key codes and the remote's button bits.
struct key_bit {
    int code;
    uint16_t bit;
};
const key_bit key_bits[] = {
    {KEY_LEFT, 0x0001}, {KEY_RIGHT, 0x0002}, {KEY_DOWN, 0x0004}, {KEY_UP, 0x0008},
    {KEY_NEXT, 0x0010}, {BTN_2, 0x0100},     {BTN_1, 0x0200},    {BTN_B, 0x0400},
    {BTN_A, 0x0800},    {KEY_PREVIOUS, 0x1000}, {BTN_MODE, 0x8000},
};

// One scanned device. A remote appears as several of these, and an equal parent is what ties them
// together.
struct input_device {
    std::string node;    // /dev/input/eventN
    std::string name;
    std::string parent;  // the device it belongs to, resolved in /sys
};

// Gives an empty string when the path cannot be resolved, so a device without such a parent gets
// an empty one.
std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::vector<input_device> list_input_devices()
{
    std::vector<int> numbers;
    if (DIR* folder = ::opendir("/dev/input")) {
        while (const dirent* entry = ::readdir(folder)) {
            if (std::strncmp(entry->d_name, "event", 5) == 0) {
                numbers.push_back(std::atoi(entry->d_name + 5));
            }
        }
        ::closedir(folder);
    }
    // readdir gives no useful order. Sorting the numbers rather than the names puts event9 before
    // event10, and makes connect choose the matching device with the lowest number.
    std::sort(numbers.begin(), numbers.end());
    std::vector<input_device> devices;
    for (int n : numbers) {
        input_device device;
        device.node = "/dev/input/event" + std::to_string(n);
        const int fd = ::open(device.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A node that cannot be opened, for lack of permission for instance, is left out, so to
        // connect it looks as if it were not there.
        if (fd < 0) {
            continue;
        }
        // The zeroed buffer and the size one short keep a terminating zero even when the name
        // fills the rest.
        char name[256] = {};
        if (::ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0) {
            device.name = name;
        }
        ::close(fd);
        // The first "device" link leads to the input device, the second to the hardware behind it,
        // which the buttons, camera and extension of one remote have in common.
        device.parent = real_path("/sys/class/input/event" + std::to_string(n) + "/device/device");
        devices.push_back(device);
    }
    return devices;
}

class system_wii_remote : public wii_remote {
public:
    ~system_wii_remote() override { close_all(); }

    bool connect() override
    {
        // Dropping the earlier connection first lets connect be called again. The camera is closed
        // too, so set_report_type has to ask for it anew.
        close_all();
        const std::vector<input_device> devices = list_input_devices();
        const auto core = std::find_if(devices.begin(), devices.end(),
                                       [](const input_device& d) { return d.name == "Nintendo Wii Remote"; });
        if (core == devices.end()) {
            return false;
        }
        buttons_fd = ::open(core->node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (buttons_fd < 0) {
            return false;
        }
        parent = core->parent;
        for (const input_device& d : devices) {
            // Keeps the camera or extension of a second remote from being taken for this one's.
            if (d.parent != parent) {
                continue;
            }
            if (d.name == "Nintendo Wii Remote IR") {
                ir_node = d.node;
            } else if (d.name.find("Nunchuk") != std::string::npos || d.name.find("Classic") != std::string::npos ||
                       d.name.find("Extension") != std::string::npos) {
                extension = true;
            }
        }
        return true;
    }

    void set_leds(unsigned bits) override
    {
        if (parent.empty()) {
            return;
        }
        // The driver offers the lights as LED devices of the remote ("<device>:blue:p0" ...).
        const std::string folder = parent + "/leds";
        DIR* leds = ::opendir(folder.c_str());
        if (!leds) {
            return;
        }
        while (const dirent* entry = ::readdir(leds)) {
            const std::string name = entry->d_name;
            // Accepts names that end in ":p" and exactly one more character, the light's digit:
            // "x:blue:p2" gives light 2, while "." and ".." fall out here.
            const size_t at = name.rfind(":p");
            if (at == std::string::npos || at + 3 != name.size()) {
                continue;
            }
            const int light = name[at + 2] - '0';
            if (light < 0 || light > 3) {
                continue;
            }
            // With bits 5 (binary 101), p0 and p2 get 1 and p1 and p3 get 0. The temporary stream
            // writes and closes at the end of the statement; a file that cannot be opened is
            // passed over.
            std::ofstream(folder + "/" + name + "/brightness") << ((bits >> light) & 1u);
        }
        ::closedir(leds);
    }

    bool extension_connected() override { return extension; }

    // Repeated calls with the same ir value change nothing, since the descriptor shows whether the
    // camera is already open.
    void set_report_type(int, bool ir) override
    {
        // The driver picks the report itself; the camera runs while its device is open.
        if (ir && ir_fd < 0 && !ir_node.empty()) {
            ir_fd = ::open(ir_node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else if (!ir && ir_fd >= 0) {
            ::close(ir_fd);
            ir_fd = -1;
        }
    }

    unsigned refresh(wii_remote_state& state) override
    {
        unsigned changes = 0;
        // Both devices are read on every call, so a change of the buttons does not leave camera
        // events waiting.
        if (read_events(buttons_fd)) {
            changes |= wii_buttons_changed;
        }
        if (read_events(ir_fd)) {
            changes |= wii_ir_changed;
        }
        if (changes) {
            state = current;
        }
        return changes;
    }

private:
    // Reads what the device has; whether a complete report changed the state.
    bool read_events(int& fd)
    {
        // fd is a reference for two reasons: a lost device can be marked -1 in the member itself,
        // and its address tells below which device is being read.
        if (fd < 0) {
            return false;
        }
        bool changed = false;
        input_event events[64];
        while (true) {
            const ssize_t got = ::read(fd, events, sizeof events);
            if (got <= 0) {
                // EAGAIN means the queue is empty, the usual way out of the loop, and EINTR just
                // leaves the rest for the next call. Both keep the device open.
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // The remote went away; it stays silent.
                    ::close(fd);
                    fd = -1;
                }
                break;
            }
            for (size_t i = 0; i < static_cast<size_t>(got) / sizeof(input_event); ++i) {
                const input_event& e = events[i];
                if (e.type == EV_KEY) {
                    for (const key_bit& k : key_bits) {
                        if (k.code == e.code) {
                            // With Left held (0x0001), pressing A gives 0x0801 and releasing it
                            // gives 0x0001 again. A repeat event has a value other than 0 and so
                            // counts as pressed.
                            pending.buttons = static_cast<uint16_t>(e.value ? (pending.buttons | k.bit)
                                                                            : (pending.buttons & ~k.bit));
                        }
                    }
                } else if (e.type == EV_ABS && e.code >= ABS_HAT0X && e.code <= ABS_HAT3Y) {
                    // The hat axes are numbered in x, y pairs, one pair a dot: ABS_HAT2Y is 5 past
                    // ABS_HAT0X, so 5 / 2 picks dot 2 and the odd remainder picks y.
                    wii_remote_state::ir_dot& dot = pending.dots[(e.code - ABS_HAT0X) / 2];
                    ((e.code - ABS_HAT0X) % 2 == 0 ? dot.x : dot.y) = e.value;
                } else if (e.type == EV_SYN && e.code == SYN_REPORT) {
                    // Each device reports its own part of the state.
                    if (&fd == &buttons_fd) {
                        // Compared before current is overwritten, and kept once true: a press and
                        // its release read in one call still count as a change, although the
                        // buttons end as they began.
                        changed = changed || pending.buttons != current.buttons;
                        current.buttons = pending.buttons;
                        continue;
                    }
                    for (int d = 0; d < 4; ++d) {
                        wii_remote_state::ir_dot& dot = pending.dots[d];
                        // A dot the camera does not see reads 1023, 1023.
                        dot.visible = !(dot.x >= 1023 && dot.y >= 1023);
                        const wii_remote_state::ir_dot& was = current.dots[d];
                        // Every dot is copied even after a difference is found; only the
                        // comparison is cut short.
                        changed = changed || dot.visible != was.visible || dot.x != was.x || dot.y != was.y;
                        current.dots[d] = dot;
                    }
                }
            }
        }
        return changed;
    }

    void close_all()
    {
        for (int* fd : {&buttons_fd, &ir_fd}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
        ir_node.clear();
        parent.clear();
        extension = false;
    }

    int buttons_fd = -1;
    int ir_fd = -1;
    std::string ir_node;
    // Empty while not connected, which set_leds uses as its test.
    std::string parent;
    // Found during the scan in connect and not updated between connections.
    bool extension = false;
    // Values gathered event by event. The kernel sends just the axes and keys that changed, so
    // this must persist from one report to the next.
    wii_remote_state pending;
    // The last complete report, the one refresh hands out.
    wii_remote_state current;
};

}  // namespace

std::unique_ptr<wii_remote> make_system_wii_remote()
{
    return std::make_unique<system_wii_remote>();
}

}  // namespace platform
