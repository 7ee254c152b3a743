#pragma once
// The IO devices that route formulas read: midi(a, b), keyboard(a, b), wii(a, b) and dmx(c). The
// devices belong to the control folder, above the toolkit; it puts its reader in place when a
// device is made. Until then every device reads as absent. GUI thread only.

enum class route_device { midi, keyboard, wii, dmx };

// The device's last value for the key pair; -33 when the device is absent or has no value for it.
using route_device_reader = double (*)(route_device device, int key_a, int key_b);

void set_route_device_reader(route_device_reader reader);
double read_route_device(route_device device, int key_a, int key_b);
