#pragma once
// The lower-left panel: deletion area for dragged items, audio analyser and generator controls.
// So far only the deletion area is built: the panel draws its box, so that items dropped on it
// find it under the pointer.

#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

class qel_linksunten : public qel_widget, public process_wide<qel_linksunten> {
public:
    qel_linksunten();
    ~qel_linksunten() override = default;
    int type_id() const override { return 4; }
    // The box in a dark colour.
    void draw() override;
};
