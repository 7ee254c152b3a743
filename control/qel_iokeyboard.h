#pragma once
// The keyboard device: key presses as IO events.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <cstdint>
#include <string>
#include <utility>

class qel_iokeyboard : public qel_iobase, public process_wide<qel_iokeyboard> {
public:
    qel_iokeyboard() : qel_iobase("keyboardmappings") {}
    ~qel_iokeyboard() override = default;

    std::string type_name() const override { return "Keyboard"; }
    // The device's event names come with the device itself; until then no event has a name.
    std::string event_name(int32_t key_a, int32_t key_b) const override { return "---"; }
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override
    {
        return {io_no_key, io_no_key};
    }
};
