#pragma once
// The OSC hub: receives remote-control messages and dispatches them once per frame.

#include "shell/process_wide.h"

class qel_osc : public process_wide<qel_osc> {
public:
    qel_osc() = default;
    ~qel_osc() = default;
    qel_osc(const qel_osc&) = delete;
    qel_osc& operator=(const qel_osc&) = delete;

    // Once per frame tick on the GUI thread: dispatches the messages received since the last tick.
    void update() {}
};
