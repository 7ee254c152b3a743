#pragma once
// The lower-left panel: deletion area for dragged items, audio analyser and generator controls.

#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

class qel_linksunten : public qel_widget, public process_wide<qel_linksunten> {
public:
    qel_linksunten() = default;
    ~qel_linksunten() override = default;
    int type_id() const override { return 4; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box.
    void draw() override {}
};
