#pragma once
// The keyboard device: key presses as IO events.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

class qel_iokeyboard : public qel_iobase, public process_wide<qel_iokeyboard> {
public:
    qel_iokeyboard() = default;
    ~qel_iokeyboard() override = default;
};
