/*
 * Appends each event it hears to a public vector, in arrival order, as a plain record that a test
 * can compare whole.
 */
#pragma once
// An IO listener that keeps every event a device applies, for the device tests.

#include "control/qel_iolistener.h"

#include <cstdint>
#include <tuple>
#include <vector>

struct recorded_event {
    int32_t key_a;
    int32_t key_b;
    float value;
    int32_t kind;
    int32_t device;
    // Values compare exactly, without tolerance, so an expected float must be the very one the
    // device passes on.
    bool operator==(const recorded_event& other) const
    {
        return std::tie(key_a, key_b, value, kind, device) ==
               std::tie(other.key_a, other.key_b, other.value, other.kind, other.device);
    }
};

class event_recorder : public qel_iolistener {
public:
    void on_io_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device) override
    {
        events.push_back({key_a, key_b, value, kind, device});
    }
    std::vector<recorded_event> events;
};
