#pragma once
// The track manager: the root panel that holds the tracks of the show.

#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

class qel_trackmanager : public qel_widget, public process_wide<qel_trackmanager> {
public:
    qel_trackmanager() = default;
    ~qel_trackmanager() override = default;
    int type_id() const override { return 13; }
};
