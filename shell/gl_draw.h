#pragma once
// A few drawing primitives in the immediate mode, GUI thread only.

#include "shell/draw_helpers.h"

#include <cstdint>

// One quad with the corners (lo, lo), (lo, hi), (hi, hi), (hi, lo) whose coordinates on each of
// the first units texture units are (0, 0), (0, v), (u, v), (u, 0).
void draw_multitexture_quad(int units, double u, double v, double lo, double hi);

// At the origin: a dot in the current colour with a black centre, ringed by a closed line of
// width 3 through segments points on the circle of the given radius.
void draw_point_circle(double radius, int segments);

// The 2-D texture in white on the rectangle (texture coordinates (0, 0) at (x1, y1) up to (u, v) at
// (x2, y2)), framed by a grey outline; both drawn slightly towards the viewer.
void draw_textured_rect(unsigned int texture, double x1, double y1, double x2, double y2, double u, double v);

// Where draw_render_preview puts the picture: centred at (center_x, center_y), spanning
// -half_width..half_width and -half_height..half_height before the scale.
struct render_preview_layout {
    double center_x;
    double center_y;
    double half_width;
    double half_height;
    double scale;
};
// The layout for a box with the given bottom margin and a render target of render_width x
// render_height pixels: the render's aspect, centred horizontally and in the room above the
// margin, shrunk only when it would not fit in height.
render_preview_layout layout_render_preview(double x1, double y1, double x2, double y2, double margin,
                                            int render_width, int render_height);
// Draws the texture (texture-coordinate extents u, v) into the box that way, for the current
// render size.
void draw_render_preview(double x1, double y1, double x2, double y2, unsigned int texture, double margin, double u,
                         double v);

// The brightness offset of set_pulsing_color at a frame time: -0.15 rising to just under +0.15
// once per second.
float pulsing_offset(int64_t frame_time_ms);
// Sets the GL colour to the colour brightened by pulsing_offset of the current frame time; the
// glcolor record is not changed.
void set_pulsing_color(const rgba_color& color);
