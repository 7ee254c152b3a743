#pragma once
// The IO programming map panel, drawn in front of all other panels.

#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

class qel_programmablemap : public qel_widget, public process_wide<qel_programmablemap> {
public:
    qel_programmablemap() = default;
    ~qel_programmablemap() override = default;
    int type_id() const override { return 17; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box.
    void draw() override {}
};
