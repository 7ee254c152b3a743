#pragma once
// The IO devices that route formulas read: midi(a, b), keyboard(a, b), wii(a, b) and dmx(c). The
// devices belong to the control folder, above the toolkit, which the program puts in the seam at
// start. While it is empty every device reads as absent. GUI thread only.

#include "shell/qel_seam.h"

enum class route_device { midi, keyboard, wii, dmx };

// What a device reads when it is absent or has no value for a key.
constexpr double route_device_absent = -33.0;

class qel_route_devices {
public:
    virtual ~qel_route_devices() = default;
    // The device's last value for the key pair; route_device_absent when the device is absent or
    // has no value for it.
    virtual double read(route_device device, int key_a, int key_b) = 0;
};
extern qel_seam<qel_route_devices> route_devices_seam;

double read_route_device(route_device device, int key_a, int key_b);
