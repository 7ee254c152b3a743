/*
 * Binds the driver library's functions at run time, opens the first interface it lists and gives
 * it two 512-byte blocks to work on. The driver's notification has no argument, so open publishes
 * the object in one program-wide atomic pointer, and input_changed finds its way back to the
 * object through it. The levels then go to the handler given at construction. Output takes the
 * other way: set_output fills a block that the driver reads by itself.
 */
#include "control/dmx_dedmx.h"

#include "shell/log.h"
#include "shell/qel_config.h"

#include <atomic>
#include <cstring>

namespace {

// The driver's notification carries nothing: it reaches the one open interface through this.
std::atomic<dmx_dedmx*> open_interface{nullptr};

}  // namespace

dmx_dedmx::dmx_dedmx(input_handler on_input) : on_input(std::move(on_input))
{
    singleton_ref<qel_config> config;
    library_name = config->get_string("/io/dmx/dedmx/", "library", "libusbdmx.so").utf8_string();
}

dmx_dedmx::~dmx_dedmx()
{
    // After a failed open the function pointers may be set although no link exists, so link_open
    // decides, not the pointers.
    if (link_open) {
        if (unregister_input) {
            unregister_input();
        }
        close_link(serials.data());
    }
    // Clears the pointer if it still names this object; one whose open was refused leaves the
    // other's entry alone. The exchange may overwrite its expected value, hence the local copy.
    dmx_dedmx* self = this;
    open_interface.compare_exchange_strong(self, nullptr);
}

void dmx_dedmx::input_changed()
{
    if (dmx_dedmx* device = open_interface.load()) {
        // The handler gets a copy on this call's stack, so it must copy the levels itself if it
        // keeps them.
        std::array<uint8_t, 512> levels;
        std::memcpy(levels.data(), device->input.data(), levels.size());
        if (device->on_input) {
            device->on_input(levels.data());
        }
    }
}

bool dmx_dedmx::open()
{
    if (!library.load(library_name)) {
        report_error(wxString::FromUTF8("DMX via Digital Enlightenment: Could not load " + library_name + " (" +
                                        library.error() + ")"));
        return false;
    }
    const auto open_link = library.function<dmx_dedmx_open_link_function>("OpenLink");
    close_link = library.function<dmx_dedmx_close_link_function>("CloseLink");
    const auto set_mode = library.function<dmx_dedmx_set_mode_function>("SetInterfaceMode");
    const auto connected = library.function<dmx_dedmx_list_function>("GetAllConnectedInterfaces");
    const auto register_input = library.function<dmx_dedmx_register_function>("RegisterInputChangeNotification");
    unregister_input = library.function<dmx_dedmx_unregister_function>("UnregisterInputChangeNotification");
    // The last four functions are looked up but not kept: a library without them is refused as a
    // whole.
    const bool complete = open_link && close_link && set_mode && connected && register_input && unregister_input &&
                          library.function<dmx_dedmx_close_all_function>("CloseAllLinks") &&
                          library.function<dmx_dedmx_list_function>("GetAllOpenedInterfaces") &&
                          library.function<dmx_dedmx_register_function>("RegisterInterfaceChangeNotification") &&
                          library.function<dmx_dedmx_unregister_function>("UnregisterInterfaceChangeNotification");
    if (!complete) {
        report_error(wxString::FromUTF8("DMX via Digital Enlightenment: " + library_name + " lacks a function"));
        return false;
    }
    // Filled with the character '0', not zero bytes, so a list the driver leaves untouched reads
    // as the sixteen '0' tested below.
    serials.fill('0');
    connected(serials.data());
    first_serial.assign(serials.data(), 16);
    if (first_serial == "0000000000000000") {
        report_error("No digital-enlightenement device found");
        return false;
    }
    // The pointer is claimed before the link is opened and the notification registered, so a
    // notification arriving at once finds this object.
    dmx_dedmx* none = nullptr;
    if (!open_interface.compare_exchange_strong(none, this)) {
        report_error("DMX via Digital Enlightenment: an interface is open already");
        return false;
    }
    open_link(serials.data(), output.data(), input.data());
    link_open = true;
    set_mode(serials.data(), 4);
    register_input(&dmx_dedmx::input_changed);
    log_printf("Digital Enlightenment: interface %s is open", first_serial.c_str());
    return true;
}

void dmx_dedmx::set_output(const uint8_t* levels)
{
    // Reads exactly 512 bytes from levels. Levels set before open are already in the block when
    // the driver receives it.
    std::memcpy(output.data(), levels, output.size());
}
