#pragma once
// Base of every control device of the IO system.

class qel_iobase {
public:
    qel_iobase();
    virtual ~qel_iobase();
    qel_iobase(const qel_iobase&) = delete;
    qel_iobase& operator=(const qel_iobase&) = delete;

    // Per-frame work of the device on the GUI thread.
    virtual void tick() {}
};

// Ticks every IO device that exists; once per frame tick.
void tick_io_devices();
