#pragma once
// The serial devices the system made for USB-serial adapters of one vendor and product id, from
// /sys/class/tty, in the order of their names (/dev/ttyUSB0 before /dev/ttyUSB1).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Device paths such as "/dev/ttyUSB0"; the sysfs root can be another folder in tests.
std::vector<std::string> usb_serial_ports(uint16_t vendor, uint16_t product, const std::string& sysfs = "/sys");

}  // namespace platform
