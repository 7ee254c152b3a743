/*
 * Turns pixel sizes into panel boxes on a canvas 17 units wide, its height following the window's
 * proportions.
 */
#include "app/canvas_layout.h"

#include <algorithm>
#include <limits>

wxSize main_canvas_size(wxSize client)
{
    return wxSize(std::max(client.x, 900), std::max(client.y, 600));
}

root_panel_layout root_panel_boxes(int width, int height)
{
    const double keep = std::numeric_limits<double>::quiet_NaN();
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    // At 1700 x 1000 pixels a unit is 100 pixels: H is 10, s is 0.3. The clamps above keep both
    // divisors from being zero.
    const double H = 17.0 * h / w;
    const double s = 30.0 * H / h;
    root_panel_layout layout{};
    layout.height = H;
    layout.strip = s;
    layout.lower_left = {keep, keep, 8.5, s};
    layout.layer_manager = {8.5, keep, 15.0, H / 2.0};
    layout.track_manager = {8.5, H / 2.0, 15.0, H / 2.0 + 2.5};
    layout.render = {8.5, H / 2.0 + 2.5, 15.0, H};
    layout.editor = {0.0, s, 8.5, H};
    layout.set = {15.0, 0.0, 17.0, H};
    return layout;
}
