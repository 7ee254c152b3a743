#pragma once
// The USB key panel device.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <cstdint>
#include <string>
#include <utility>

class qel_iooptimus : public qel_iobase, public process_wide<qel_iooptimus> {
public:
    qel_iooptimus() : qel_iobase("optimusmappings") {}
    ~qel_iooptimus() override = default;

    std::string type_name() const override { return "Optimus"; }
    // The device's event names come with the device itself; until then no event has a name.
    std::string event_name(int32_t key_a, int32_t key_b) const override { return "---"; }
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override
    {
        return {io_no_key, io_no_key};
    }
};
