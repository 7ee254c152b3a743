#pragma once
// Soundlight USB DMX interfaces through their makers' libraries, loaded at run time by the names in
// the settings ("dashard2006_library" and "dashard_library" under "/io/dmx/soundlight/"). Each
// library exports one command function; the command numbers are the driver's: 1 open (the DasHard
// library answers above 20 when its interface is there, the DasHard2006 one 0 or more), 2 close,
// 4 write the output, 8 read the input, 9 initialise. PCI cards, which need a kernel driver of the
// maker's, are not supported.
//
// Used on the DMX device's thread only.

#include "platform/shared_library.h"

#include <cstdint>
#include <string>

extern "C" {
// "DasUsbCommand" (DasHard2006 library) and "DasHardCommand" (DasHard library).
typedef int (*dmx_soundlight_command_function)(int command, int parameter, unsigned char* block);
}

class dmx_soundlight {
public:
    dmx_soundlight();
    // Closes the interface in use.
    ~dmx_soundlight();
    dmx_soundlight(const dmx_soundlight&) = delete;
    dmx_soundlight& operator=(const dmx_soundlight&) = delete;

    // Loads the libraries and opens the first interface that answers; reports and answers false
    // when none does.
    bool open();
    // Reads the input of the interface in use into 512 levels; false when it gave none.
    bool read_input(uint8_t* levels);

    enum class in_use { none, dashard, dashard2006 };
    in_use interface_in_use() const { return used; }

private:
    std::string dashard2006_name;
    std::string dashard_name;
    platform::shared_library dashard2006;
    platform::shared_library dashard;
    dmx_soundlight_command_function usb_command = nullptr;   // DasHard2006
    dmx_soundlight_command_function hard_command = nullptr;  // DasHard
    in_use used = in_use::none;
    unsigned char block[520] = {};
};
