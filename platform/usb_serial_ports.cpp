/*
 * Finds matching ports by walking sysfs: each entry under class/tty is traced to its real device
 * folder and then upwards until a folder holds both id files. An entry without a device link, such
 * as a virtual console, drops out when realpath fails, and a class folder that cannot be opened
 * gives an empty list.
 */
#include "platform/usb_serial_ports.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

namespace platform {

namespace {

// "0403" is read as 0x403 (1027); a failed read leaves value as it was.
bool read_hex(const std::string& file, uint16_t& value)
{
    std::ifstream in(file);
    unsigned long number = 0;
    if (!(in >> std::hex >> number) || number > 0xFFFF) {
        return false;
    }
    value = static_cast<uint16_t>(number);
    return true;
}

// Whether a folder at or above the tty's device folder is a USB device of the ids.
bool has_usb_ids(const std::string& device_folder, uint16_t vendor, uint16_t product)
{
    char resolved[PATH_MAX];
    if (!::realpath(device_folder.c_str(), resolved)) {
        return false;
    }
    std::string folder = resolved;
    // The USB device lies a few levels up (interface, then device).
    for (int level = 0; level < 6 && folder.size() > 1; ++level) {
        uint16_t v = 0;
        uint16_t p = 0;
        if (read_hex(folder + "/idVendor", v) && read_hex(folder + "/idProduct", p)) {
            // The nearest device decides, so a hub further up with the same ids does not count.
            return v == vendor && p == product;
        }
        folder = folder.substr(0, folder.rfind('/'));
    }
    return false;
}

}  // namespace

std::vector<std::string> usb_serial_ports(uint16_t vendor, uint16_t product, const std::string& sysfs)
{
    std::vector<std::string> names;
    const std::string ttys = sysfs + "/class/tty";
    if (DIR* folder = ::opendir(ttys.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name[0] != '.' && has_usb_ids(ttys + "/" + name + "/device", vendor, product)) {
                names.push_back(name);
            }
        }
        ::closedir(folder);
    }
    // Plain text order, since readdir promises none: ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
    std::vector<std::string> ports;
    for (const std::string& name : names) {
        ports.push_back("/dev/" + name);
    }
    return ports;
}

}  // namespace platform
