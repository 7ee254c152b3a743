#pragma once
// Where the main canvas puts the root panels, kept apart from the canvas so it can be tested alone.

#include <wx/gdicmn.h>

// A panel's box in canvas units (the canvas is 17 units wide, y grows upwards). A field that is
// NaN is one the layout leaves as the panel has it.
struct panel_box {
    double x1, y1, x2, y2;
};

struct root_panel_layout {
    double height;    // the canvas height in canvas units
    double strip;     // 30 pixels in canvas units
    panel_box lower_left, layer_manager, track_manager, render, editor, set;
};

// The client size the main canvas keeps: at least 900 x 600 pixels.
wxSize main_canvas_size(wxSize client);
// The root panels' boxes on a canvas of width x height pixels (both at least 1).
root_panel_layout root_panel_boxes(int width, int height);
