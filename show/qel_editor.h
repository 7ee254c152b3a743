#pragma once
// The editor: the main tab container with the preload bank, the playlist and the keystone editor.

#include "shell/process_wide.h"
#include "widgets/qel_widget.h"

class qel_editor : public qel_widget, public process_wide<qel_editor> {
public:
    qel_editor() = default;
    ~qel_editor() override = default;
    int type_id() const override { return 10; }

    // 1 while the program runs in kiosk mode.
    unsigned char kiosk = 0;
};
