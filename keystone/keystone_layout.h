#pragma once
// The plain arithmetic of the keystone editor's layout commands, apart from the widgets: the
// change of drawing order of the selected elements, the panorama of one element per projector,
// and the navigator's view (zoom and pan from the view rectangle).

#include "keystone/keystone_geometry.h"

#include <cstddef>
#include <vector>

// The drawing order after moving the selected elements (selected[i] for element i):
// 0 "++" to the end (drawn last, on top), 3 "--" to the start, 1 "+" the selected block one place
// toward the end, 2 "-" one place toward the start; the order of the selected among themselves
// and of the others stays. Returns the old indices in their new order; the identity when nothing
// changes (fewer than two elements, nothing selected, "+" at the end, "-" at the start). A mode
// above 3 sets *valid_mode false and changes nothing.
std::vector<size_t> keystone_reorder(const std::vector<bool>& selected, unsigned mode, bool* valid_mode = nullptr);

// One element of the panorama.
struct panorama_element {
    bool softedge = false;
    int kind = keystone_kind_plain;
    int grid_size = 2;
    int grade = 32;
    float overlap = 0.0f;
    keystone_box position;
    keystone_box texture;
    // The element's translation (output units).
    float x = 0.0f;
    float y = 0.0f;
};

// The elements for `beamers` projectors side by side (at least 1) with the overlap (0..0.2) and,
// when softedges is set, the soft edges between them: the projectors first, from the left, then
// the soft edges, so the soft edges are drawn over the projectors. One projector gives one
// element covering the output (grade 10), as "Create Element" makes it.
std::vector<panorama_element> panorama_layout(int beamers, bool softedges, float overlap);

// The navigator's derived view: zoom = 1 / the larger extent of the view rectangle (unclamped
// corners, as dragged), held to 1..100 (1 when no extent is positive); pan moves the rectangle's
// centre to where the output's centre lies in the full view (the view applies the zoom, then
// the pan), so the full view has pan 0.
struct navigator_view_transform {
    double zoom = 1.0;
    double pan_x = 0.0;
    double pan_y = 0.0;
};
navigator_view_transform navigator_transform(float x1, float y1, float x2, float y2);
