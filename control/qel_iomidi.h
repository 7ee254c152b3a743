#pragma once
// The MIDI device: MIDI input, output and time code.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

class qel_iomidi : public qel_iobase, public process_wide<qel_iomidi> {
public:
    qel_iomidi() = default;
    ~qel_iomidi() override = default;
};
