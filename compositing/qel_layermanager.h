#pragma once
// The layer manager: the root panel with the layer previews.

#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

class qel_layermanager : public qel_widget, public process_wide<qel_layermanager> {
public:
    // Enters "/qel/layermanager" into the address grammar.
    qel_layermanager();
    ~qel_layermanager() override = default;
    int type_id() const override { return 5; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box.
    void draw() override {}
};
