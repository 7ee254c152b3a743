#pragma once
// A preload place: one cell of the preload bank's grid. It holds one preload clip and a button
// that stands for the place while it is empty ("Preload place - drop file here"; a file dropped on
// it opens in the clip). A release on the place opens its settings view, which the bank draws
// enlarged over the grid until "Close Preview" is pressed. GUI thread only.

#include "show/qel_preloadclip.h"
#include "widgets/qel_button.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"

// The empty place's button; a preload clip dropped on it is dropped on its place.
class qel_preloadbutton : public qel_textbutton {
public:
    int type_id() const override { return 15; }
};

class qel_preloadspacebase : public qel_widget {
public:
    explicit qel_preloadspacebase(int number);
    ~qel_preloadspacebase() override = default;
    int type_id() const override { return 43; }
    // The button and the preload clip take the pointer themselves.
    void on_pointer_event(const qel_pointer_event&) override {}
    // The still, thumbnail and trigger buttons, or the empty button; the settings view while open.
    void draw() override;
    // Releases: 0 (button) and 1 (clip) open the settings view, 2 ("Close Preview") closes it.
    void on_command(float index, float value, float parameter, float code) override;

    virtual bool is_animated() const { return false; }
    virtual float cell_width() const { return place_button.width(); }
    virtual float cell_height() const { return place_button.height(); }
    virtual float cell_margin() const { return 0.1f * place_button.width(); }
    virtual float cell_gap() const { return cell_margin(); }
    virtual bool is_settings_open() const { return settings_open; }

    qel_preloadbutton place_button;
    qel_preloadclip preload;
    bool settings_open = false;
};
