#pragma once
// The set: the root panel and document that holds the track snapshots.

#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

class qel_set : public qel_widget, public process_wide<qel_set> {
public:
    // Enters "/qel/set" into the address grammar.
    qel_set();
    ~qel_set() override = default;
    int type_id() const override { return 9; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box.
    void draw() override {}
};
