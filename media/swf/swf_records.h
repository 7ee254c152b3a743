#pragma once
// The small records every SWF part shares: colours, rectangles, transformation matrices and
// colour transforms, with their readers and the arithmetic the display list needs.
// Coordinates are twips (1/20 pixel).

#include "media/swf/swf_reader.h"

#include <cstdint>

struct swf_rgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
};

struct swf_rect {
    int32_t x_min = 0;
    int32_t x_max = 0;
    int32_t y_min = 0;
    int32_t y_max = 0;
    int64_t width() const { return int64_t{x_max} - x_min; }
    int64_t height() const { return int64_t{y_max} - y_min; }
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct swf_matrix {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    // This matrix applied after `inner`.
    swf_matrix operator*(const swf_matrix& inner) const;
    // The inverse; a singular matrix gives the matrix that maps everything to the origin.
    swf_matrix inverse() const;
    double apply_x(double x, double y) const { return a * x + c * y + tx; }
    double apply_y(double x, double y) const { return b * x + d * y + ty; }
    // The largest factor by which the matrix stretches a length.
    double max_scale() const;
};

// Colour transform: channel' = channel x mult / 256 + add, clamped to 0..255.
struct swf_cxform {
    double mult[4] = {1.0, 1.0, 1.0, 1.0};
    double add[4] = {0.0, 0.0, 0.0, 0.0};

    // This transform applied after `inner`.
    swf_cxform operator*(const swf_cxform& inner) const;
    swf_rgba apply(const swf_rgba& colour) const;
};

swf_rgba read_swf_rgb(swf_reader& in);
swf_rgba read_swf_rgba(swf_reader& in);
swf_rect read_swf_rect(swf_reader& in);
swf_matrix read_swf_matrix(swf_reader& in);
// with_alpha: the form of PlaceObject2 and 3 (four channels).
swf_cxform read_swf_cxform(swf_reader& in, bool with_alpha);
