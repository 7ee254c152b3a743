#pragma once
// The TUIO device: touch surfaces.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

class qel_iotuio : public qel_iobase, public process_wide<qel_iotuio> {
public:
    qel_iotuio() = default;
    ~qel_iotuio() override = default;
};
