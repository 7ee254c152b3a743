/*
 * Reads 512 DMX levels through one of two driver libraries, each reached by a single command
 * function. open loads what it finds, asks both to open and records the choice in used; read_input
 * and the destructor then follow that choice. Until an open succeeds, read_input answers false.
 */
#include "control/dmx_soundlight.h"

#include "shell/log.h"
#include "shell/qel_config.h"

#include <cstring>

dmx_soundlight::dmx_soundlight()
{
    singleton_ref<qel_config> config;
    dashard2006_name = config->get_string("/io/dmx/soundlight/", "dashard2006_library", "libdashard2006.so").utf8_string();
    dashard_name = config->get_string("/io/dmx/soundlight/", "dashard_library", "libdashard.so").utf8_string();
}

dmx_soundlight::~dmx_soundlight()
{
    // used stays none when open fails, so no close command is sent then, even if a library was
    // loaded.
    if (used == in_use::dashard && hard_command) {
        hard_command(2, 0, nullptr);
    } else if (used == in_use::dashard2006 && usb_command) {
        usb_command(2, 0, nullptr);
    }
}

bool dmx_soundlight::open()
{
    if (dashard2006.load(dashard2006_name)) {
        usb_command = dashard2006.function<dmx_soundlight_command_function>("DasUsbCommand");
        if (!usb_command) {
            report_error("Wrong DasHard2006.dll Version");
            return false;
        }
        usb_command(9, 0, nullptr);
    }
    if (dashard.load(dashard_name)) {
        hard_command = dashard.function<dmx_soundlight_command_function>("DasHardCommand");
    }
    if (!hard_command && !usb_command) {
        report_error("Could not find soundlight driver, neither PCI nor USB");
        return false;
    }
    // A missing function counts as -1, which fails both tests below. DasHard is preferred: answers
    // of 21 and 0 choose it, while 20 and 0 choose DasHard2006.
    const int hard = hard_command ? hard_command(1, 0, nullptr) : -1;
    const int usb = usb_command ? usb_command(1, 0, nullptr) : -1;
    if (hard > 20) {
        used = in_use::dashard;
    } else if (usb_command && usb >= 0) {
        used = in_use::dashard2006;
    } else {
        report_error("No Soundlight USBDMX device found !");
        report_error("Could not open soundlight devices, neither PCI nor USB");
        return false;
    }
    log_printf("Soundlight: the %s interface is open", used == in_use::dashard ? "DasHard" : "DasHard2006");
    return true;
}

bool dmx_soundlight::read_input(uint8_t* levels)
{
    switch (used) {
    case in_use::dashard:
        // 515 is 3 bytes ahead of the levels plus 512 levels; the block's 520 bytes hold them.
        if (hard_command(8, 515, block) == 515) {
            std::memcpy(levels, block + 3, 512);
            return true;
        }
        return false;
    case in_use::dashard2006: {
        const bool got = usb_command(8, 512, block) == 512;
        if (got) {
            std::memcpy(levels, block + 3, 512);
        }
        // Command 4 is given the same block, so the levels are copied out before it. The result
        // tells of the read alone.
        usb_command(4, 512, block);
        return got;
    }
    case in_use::none:
        break;
    }
    return false;
}
