#pragma once
// The picture transform of a layer as a texture matrix: where each pixel of the render area takes
// its colour from the clip's texture. The track draws one quad over the render area with texture
// coordinates 0 .. render size / next power of two; the matrix maps those coordinates into the
// clip's texture. Pure arithmetic, no GL.

#include <array>
#include <string>

// Scale modes of a layer; indices from 4 on are position presets.
enum qel_scale_mode : int {
    scale_mode_fill = 0,
    scale_mode_aspect = 1,
    scale_mode_one_to_one = 2,
    scale_mode_pixelwise = 3,
    scale_mode_first_preset = 4,
};

struct qel_layer_geometry {
    // The media's picture size in pixels.
    double media_width = 0.0;
    double media_height = 0.0;
    // The render size, and the size the scale modes fit to (smaller for preload previews).
    double render_width = 1.0;
    double render_height = 1.0;
    double fit_width = 1.0;
    double fit_height = 1.0;
    // Level 0 of the clip's texture.
    double texture_width = 1.0;
    double texture_height = 1.0;
    // Raw slider values 0..1.
    double scale = 0.2;
    double scale_xy = 0.5;
    double rotation = 0.5;
    double translation_x = 0.5;
    double translation_y = 0.5;
    // fill, aspect, 1:1 or pixelwise (presets are resolved to pixelwise or 1:1 beforehand).
    int scale_mode = scale_mode_fill;
    // The pixel rectangle of pixelwise placement.
    double pos_x = 0.0;
    double pos_y = 0.0;
    double size_x = 0.0;
    double size_y = 0.0;
};

// Column-major 4 x 4, as glLoadMatrixd takes it.
using qel_matrix4 = std::array<double, 16>;

// The smallest power of two not below n (1 for n of 1 or less).
double layer_power_of_two(double n);

// scale(NW/TW, NH/TH) translate(c) scale(1/e, e) scale(1/s) [rotation in equal pixel units]
// [scale mode] translate(-c) translate(tx, ty) translate(centring), each multiplied on the right,
// with s = 5 x Scale and e = 2 x ScaleXY (both at least 1e-7), the angle Rotation x 360 - 180
// degrees, tx, ty = 2 x Translation - 1 and c the centre of the picture's part of the texture.
qel_matrix4 layer_texture_matrix(const qel_layer_geometry& geometry);

// Applies a matrix to the texture coordinate (s, t): the coordinate the clip texture is read at.
void apply_matrix(const qel_matrix4& matrix, double s, double t, double& out_s, double& out_t);

// A position preset line "x,y,width,height/title": the integers of the text before the first "/"
// (trailing blanks removed, split at ","; pieces that are no decimal integer are skipped). True
// when exactly four result.
bool parse_layer_preset(const std::string& preset, int values[4]);
