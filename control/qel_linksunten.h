#pragma once
// The lower-left panel: deletion area for dragged items, status line, audio analyser and generator
// controls. So far the deletion area and the status line are built: the panel draws its box, so
// that items dropped on it find it under the pointer, and along its bottom edge the text of the
// widget last under the pointer.

#include "shell/process_wide.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/widget_seams.h"

#include <string>

class qel_linksunten : public qel_widget, public process_wide<qel_linksunten> {
public:
    qel_linksunten();
    ~qel_linksunten() override = default;
    int type_id() const override { return 4; }
    // The box in a dark colour, the status line along its bottom.
    void draw() override;

    void show_status(const std::string& text);
    const std::string& status_text() const { return status_line; }

private:
    std::string status_line;
    qel_textbutton status;
};

// The status line of the lower-left panel while it exists.
class linksunten_status_line final : public qel_status_line {
public:
    void show_status(const std::string& text) override;
};
