#pragma once
// The timer device: events at times of day, intervals and sun times.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

class qel_iotimer : public qel_iobase, public process_wide<qel_iotimer> {
public:
    qel_iotimer() = default;
    ~qel_iotimer() override = default;

    // Enters timer event n as an IO event when the timer has a mapping for it; whether it had one.
    // The timer has no event mappings yet, so no event has one.
    bool fire_event(int event_number) { return false; }
};
