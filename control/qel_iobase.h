#pragma once
// Base of every control device of the IO system.

class qel_iobase {
public:
    // Also puts the devices' reader for route formulas in place (widgets/route_devices.h).
    qel_iobase();
    virtual ~qel_iobase();
    qel_iobase(const qel_iobase&) = delete;
    qel_iobase& operator=(const qel_iobase&) = delete;

    // Per-frame work of the device on the GUI thread.
    virtual void tick() {}
    // The device's last value for the integer key pair; -33 when it has none for that pair.
    virtual double get_value(int key_a, int key_b) { return -33.0; }
};

// Ticks every IO device that exists; once per frame tick.
void tick_io_devices();
