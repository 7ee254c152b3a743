#pragma once
// The timer device: events at times of day, intervals and sun times.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <cstdint>
#include <string>
#include <utility>

class qel_iotimer : public qel_iobase, public process_wide<qel_iotimer> {
public:
    qel_iotimer() : qel_iobase("timermappings") {}
    ~qel_iotimer() override = default;

    std::string type_name() const override { return "Timer"; }
    // The device's event names come with the device itself; until then no event has a name.
    std::string event_name(int32_t key_a, int32_t key_b) const override { return "---"; }
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override
    {
        return {io_no_key, io_no_key};
    }

    // Enters timer event n as an IO event when the timer has a mapping for it; whether it had one.
    // The timer has no event mappings yet, so no event has one.
    bool fire_event(int event_number) { return false; }
};
