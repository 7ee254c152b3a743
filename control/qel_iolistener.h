#pragma once
// Objects that hear every event an IO device applies, before the device's mapping lines run (the
// set, the playlist and the keystone editor).

#include <cstdint>

class qel_iolistener {
public:
    virtual ~qel_iolistener() = default;
    virtual void on_io_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code) = 0;
};
