#pragma once
// What the toolkit needs of panels and documents built above it, each as a small interface behind
// its seam (shell/qel_seam.h). The program fills them at start; while one is empty the toolkit
// goes on without it. GUI thread only.

#include "shell/draw_helpers.h"
#include "shell/qel_ptr.h"
#include "shell/qel_seam.h"

#include <string>
#include <vector>

class qel_animateablebase;
class qel_layerslider;
class qel_track;
class qel_widget;

// The status line of the lower-left panel: the text of the widget under the pointer.
class qel_status_line {
public:
    virtual ~qel_status_line() = default;
    virtual void show_status(const std::string& text) = 0;
};
extern qel_seam<qel_status_line> status_line_seam;

// The editor's kiosk overlay, drawn after every other panel.
class qel_kiosk_overlay {
public:
    virtual ~qel_kiosk_overlay() = default;
    virtual void draw_kiosk_overlay() = 0;
};
extern qel_seam<qel_kiosk_overlay> kiosk_overlay_seam;

// The IO programming map: a widget released over one of its facets (type id io_map_facet_type)
// gets a mapping.
class qel_io_mapping_drop {
public:
    virtual ~qel_io_mapping_drop() = default;
    virtual void create_mapping_from_drop(const qel_ptr<qel_widget>& facet, const qel_ptr<qel_widget>& widget) = 0;
};
extern qel_seam<qel_io_mapping_drop> io_mapping_drop_seam;

// The keystone editor's current selection, as an animation controller takes it.
class qel_keystone_selection {
public:
    virtual ~qel_keystone_selection() = default;
    virtual std::vector<qel_animateablebase*> selected_animateables() = 0;
};
extern qel_seam<qel_keystone_selection> keystone_selection_seam;

// A track passes a layer slider's change on to its chained layers.
class qel_layer_chain {
public:
    virtual ~qel_layer_chain() = default;
    virtual void chain_layer_change(qel_track* track, qel_widget* layer, qel_layerslider* slider) = 0;
};
extern qel_seam<qel_layer_chain> layer_chain_seam;

// What the colour picker's pipette reads: the colour of a pixel of the screen.
class qel_screen_pixels {
public:
    virtual ~qel_screen_pixels() = default;
    virtual rgba_color read_pixel(int x, int y) = 0;
};
extern qel_seam<qel_screen_pixels> screen_pixels_seam;

// The status line's text, when there is a status line.
inline void show_status_text(const std::string& text)
{
    if (qel_status_line* line = status_line_seam.get()) {
        line->show_status(text);
    }
}

// The pipette of the running program: read_screen_pixel.
class qel_screen_pixel_reader final : public qel_screen_pixels {
public:
    rgba_color read_pixel(int x, int y) override;
};
