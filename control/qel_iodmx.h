#pragma once
// The DMX device: DMX interfaces and Art-Net.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

class qel_iodmx : public qel_iobase, public process_wide<qel_iodmx> {
public:
    qel_iodmx() = default;
    ~qel_iodmx() override = default;
};
