#pragma once
// The set: the root panel and document that holds the track snapshots.

#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

#include <wx/string.h>

class qel_set : public qel_widget, public process_wide<qel_set> {
public:
    // Enters "/qel/set" into the address grammar.
    qel_set();
    ~qel_set() override = default;
    int type_id() const override { return 9; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box.
    void draw() override {}

    // Loads a set file into the set; whether it loaded. The set holds no snapshots yet, so a set
    // file cannot be loaded: that is reported to the operator and nothing changes.
    bool load_set_file(const wxString& name);
};
