#pragma once
// Shape definitions (DefineShape 1 to 4): fill and line styles, and the outline as paths of
// straight and curved edges, grouped by the style arrays in force (a shape can bring in new
// style arrays part way through; later groups draw over earlier ones).

#include "media/swf/swf_records.h"

#include <cstdint>
#include <vector>

enum class swf_fill_kind : uint8_t { solid, linear_gradient, radial_gradient, focal_gradient, bitmap };

enum class swf_spread : uint8_t { pad = 0, reflect = 1, repeat = 2 };

struct swf_gradient_stop {
    uint8_t ratio = 0;
    swf_rgba colour;
};

struct swf_fill_style {
    swf_fill_kind kind = swf_fill_kind::solid;
    swf_rgba colour;
    // Gradients: gradient square (-16384..16384 twips) to shape space; bitmaps: bitmap pixels to
    // shape space.
    swf_matrix matrix;
    std::vector<swf_gradient_stop> stops;
    swf_spread spread = swf_spread::pad;
    // Focal gradients: focal point on the x axis of the gradient circle, -1 to 1.
    double focal = 0.0;
    uint16_t bitmap_id = 0;
    bool bitmap_repeat = false;
    bool bitmap_smooth = false;
};

struct swf_line_style {
    // Twips; 0 is a hairline.
    uint16_t width = 0;
    swf_rgba colour;
    // Shape 4 lines may be painted with a fill style.
    bool has_fill = false;
    swf_fill_style fill;
};

struct swf_edge {
    int32_t x0 = 0, y0 = 0;
    // Control point of a curve (unused by straight edges).
    int32_t cx = 0, cy = 0;
    int32_t x1 = 0, y1 = 0;
    bool curved = false;
};

// Edges drawn under one style setting. Style numbers count from 1 into the group's arrays;
// 0 means none.
struct swf_path {
    uint32_t fill0 = 0;
    uint32_t fill1 = 0;
    uint32_t line = 0;
    std::vector<swf_edge> edges;
};

struct swf_style_group {
    std::vector<swf_fill_style> fills;
    std::vector<swf_line_style> lines;
    std::vector<swf_path> paths;
};

struct swf_shape {
    swf_rect bounds;
    // DefineShape4 may ask for the non-zero winding rule; all others fill odd-even.
    bool nonzero_winding = false;
    std::vector<swf_style_group> groups;
};

// Reads a shape definition after its character id; version is 1 to 4 (DefineShape to
// DefineShape4). What the shape keeps is charged to the budget, when one is given. Throws
// swf_format_error.
swf_shape parse_swf_shape(swf_reader& in, int version, swf_memory_budget* budget = nullptr);
