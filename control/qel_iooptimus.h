#pragma once
// The USB key panel device.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

class qel_iooptimus : public qel_iobase, public process_wide<qel_iooptimus> {
public:
    qel_iooptimus() = default;
    ~qel_iooptimus() override = default;
};
