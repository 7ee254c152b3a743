#pragma once
// The arithmetic of keystone elements and pivots, without GL or widgets: the pivot grid an element
// builds from its boxes, turning and scaling the grid, the soft-edge ramp, playing the pivots'
// animation states and stepping a pivot selection through the grid with the arrow keys.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Element kinds.
enum keystone_kind : int {
    keystone_kind_plain = 0,
    keystone_kind_widened_right = 1,  // last column's u widened by the overlap
    keystone_kind_widened_left = 2,   // first column's u widened
    keystone_kind_widened_both = 3,
    keystone_kind_mask = 4,
    keystone_kind_softedge = 5,
    keystone_kind_softedge_mirrored = 6,
    keystone_kind_grabber = 7,
    keystone_kind_grabber_olma = 8,
    keystone_kind_grabber_dmx = 9,
    keystone_kind_grabber_ip = 10,
};

// A rectangle by its corners: a position box (relative to the element's translation) or a
// texture box.
struct keystone_box {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

// One pivot of a freshly built grid.
struct keystone_grid_point {
    double u = 0.0;  // texture coordinate
    double v = 0.0;
    double s = 0.0;  // column and row fraction in the grid
    double t = 0.0;
    float x = 0.0f;  // position relative to the element's translation
    float y = 0.0f;
};

// The n x n pivots of a grid, column by column (index n * (c - 1) + (r - 1)): positions and
// texture coordinates spread evenly over the boxes; kinds 2 and 3 widen the first column's u, 1
// and 3 the last column's, by (U1 - U0) x overlap. n below 2 gives no pivots.
std::vector<keystone_grid_point> keystone_grid_layout(int n, int kind, float overlap, const keystone_box& position,
                                                      const keystone_box& texture);

// Turns relative positions by `turn` units of 10 degrees, clockwise on screen for a positive turn,
// true in pixels for an output whose height / width is `aspect`.
void keystone_rotate(std::vector<std::array<float, 2>>& points, double turn, double aspect);

// The alphas of the soft-edge ramp's 256 texels along u: for kind 5 the curve at i / 256, for the
// mirrored kind at 1 - i / 256; alpha = (1.1 c)^5 clamped to 0..1, times 255, truncated.
std::array<uint8_t, 256> keystone_softedge_ramp(int kind, const std::function<double(double)>& curve);

// One animation state of a pivot: its relative position and colour.
struct keystone_pivot_animateable {
    double x = 0.0;
    double y = 0.0;
    float red = 1.0f;
    float green = 1.0f;
    float blue = 1.0f;
    float alpha = 1.0f;
};
static_assert(sizeof(keystone_pivot_animateable) == 32, "a state is two doubles and four floats");

// The state at t: states floor(t) and ceil(t) blended by the fraction (positions rounded to floats
// first). False, with `out` untouched, for t below 0, no states, or t from the state count on.
bool keystone_interpolate_states(const std::vector<keystone_pivot_animateable>& states, float t,
                                 keystone_pivot_animateable& out);

// Arrow key codes.
constexpr int keystone_key_left = 314;
constexpr int keystone_key_up = 315;
constexpr int keystone_key_right = 316;
constexpr int keystone_key_down = 317;
// The modifiers held when the key was pressed, as the keyboard device passes them in key A.
constexpr int keystone_key_shift = 1;
constexpr int keystone_key_ctrl = 2;

// The selection of an n x n pivot list after Ctrl + arrow: every selected pivot hands its place
// to the pivot n places before it (left), one after it (up), n after it (right) or one before it
// (down). The walk runs from the list end the selection moves towards and stops at the first
// selected pivot that would leave the list; what moved before it stays moved. Other keys change
// nothing.
std::vector<bool> keystone_step_selection(const std::vector<bool>& selected, int n, int key);
