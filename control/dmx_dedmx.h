#pragma once
// Digital Enlightenment USB DMX interfaces through their maker's library, loaded at run time by the
// name in the setting "library" under "/io/dmx/dedmx/". The driver reads the output block and
// writes the input block it is given by itself and calls a function of ours when the input
// changed. One interface per program.

#include "platform/shared_library.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

extern "C" {
typedef void (*dmx_dedmx_notification)(void);
// Serial numbers are 16 characters, not terminated; lists of them hold 32.
typedef int (*dmx_dedmx_open_link_function)(const char* serial, unsigned char* output, unsigned char* input);
typedef int (*dmx_dedmx_close_link_function)(const char* serial);
typedef int (*dmx_dedmx_close_all_function)(void);
typedef int (*dmx_dedmx_set_mode_function)(const char* serial, unsigned char mode);
typedef int (*dmx_dedmx_list_function)(char* serials);
typedef int (*dmx_dedmx_register_function)(dmx_dedmx_notification handler);
typedef int (*dmx_dedmx_unregister_function)(void);
}

class dmx_dedmx {
public:
    // Called on the driver's thread with the 512 input levels.
    using input_handler = std::function<void(const uint8_t* levels)>;

    explicit dmx_dedmx(input_handler on_input);
    // Closes the link.
    ~dmx_dedmx();
    dmx_dedmx(const dmx_dedmx&) = delete;
    dmx_dedmx& operator=(const dmx_dedmx&) = delete;

    // Loads the library and opens the first connected interface; reports and answers false when
    // there is none.
    bool open();
    // The output levels the driver sends from now on.
    void set_output(const uint8_t* levels);
    bool is_open() const { return link_open; }
    const std::string& serial() const { return first_serial; }

private:
    static void input_changed();

    input_handler on_input;
    std::string library_name;
    platform::shared_library library;
    dmx_dedmx_close_link_function close_link = nullptr;
    dmx_dedmx_unregister_function unregister_input = nullptr;
    std::string first_serial;
    bool link_open = false;
    std::array<char, 32 * 16> serials{};
    std::array<unsigned char, 512> output{};
    std::array<unsigned char, 512> input{};
};
