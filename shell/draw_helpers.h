#pragma once
// Small drawing helpers used inline by the draw code of the widgets, the renderer and the keystone
// editor. GUI thread only (it owns the GL context).

// A colour: four floats red, green, blue, alpha, each 0..1.
struct rgba_color {
    // An opaque grey (v, v, v, 1).
    explicit rgba_color(double v) : r(float(v)), g(float(v)), b(float(v)), a(1.0f) {}
    rgba_color(double red, double green, double blue) : r(float(red)), g(float(green)), b(float(blue)), a(1.0f) {}
    rgba_color(double red, double green, double blue, double alpha)
        : r(float(red)), g(float(green)), b(float(blue)), a(float(alpha))
    {
    }

    float r;
    float g;
    float b;
    float a;
};
static_assert(sizeof(rgba_color) == 16, "rgba_color is four floats");

// Selects the model-view stack and pushes it. Mode 1 then loads the identity; mode 2 then scales
// so that one unit is a fixed fraction of the main canvas (see fixed_screen_scale); other modes
// only push.
void push_modelview_matrix(int mode);
void pop_modelview_matrix();
// Selects the projection stack and pushes it, loading the identity when asked.
void push_projection_matrix(bool load_identity);
void pop_projection_matrix();
void pop_texture_matrix();

// The scale of one unit in mode 2 of push_modelview_matrix: 17 / (W / 17) for a main canvas W
// pixels wide (never taken below 900 pixels).
double fixed_screen_scale(int canvas_width_pixels);

// Stacks flat items drawn at one place along z: each advance moves one step further towards the
// viewer, the rewind moves back by everything advanced so far.
struct depth_offset {
    double offset = 0.0;
    double step = 0.01;
};
void advance_depth_offset(depth_offset& depth);
void rewind_depth_offset(const depth_offset& depth);

// True while the Control key is held.
bool is_control_down();
