#pragma once
// Triangles for a shape: every fill style's region tessellated by the GLU tessellator from the
// edges that have the style on either side (odd-even, or non-zero where the shape asks), curves
// flattened to a tolerance, and every line drawn as quads with round joins. Needs GLU but no GL
// context, so it runs in tests without a display.

#include "media/swf/swf_shape.h"

#include <cstdint>
#include <string>
#include <vector>

struct swf_mesh_part {
    // A fill of the style group, or a line (whose paint is its colour or its fill style).
    bool line = false;
    uint32_t group = 0;
    // Style number from 1 in the group's fill or line array.
    uint32_t style = 0;
    // Triangles, x and y in twips per vertex.
    std::vector<float> triangles;
};

struct swf_shape_mesh {
    // Draw order: for each style group its fills, then its lines.
    std::vector<swf_mesh_part> parts;
    // The tolerance the curves were flattened to, in twips.
    double tolerance = 0.0;
    // Set when the shape was too complex and parts of it were left out.
    bool truncated = false;
};

// tolerance: largest distance of a flattened curve from the true one; min_line: width given to
// lines thinner than that (hairlines), both in twips.
swf_shape_mesh build_swf_shape_mesh(const swf_shape& shape, double tolerance, double min_line);

// Segments a quadratic curve is cut into so that no point is further than `tolerance` from it.
int swf_curve_segments(double x0, double y0, double cx, double cy, double x1, double y1, double tolerance);
