#pragma once
// The Wii remote device.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

class qel_iowii : public qel_iobase, public process_wide<qel_iowii> {
public:
    qel_iowii() = default;
    ~qel_iowii() override = default;
};
