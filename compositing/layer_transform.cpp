/*
 * Builds the matrix that takes a render-area texture coordinate to the place in the clip's texture
 * it is coloured from, and reads position presets. The matrix grows by multiplying on the right,
 * so the step added last acts on the coordinate first. Because it maps from screen to picture,
 * factors work inversely: a factor of 0.5 shows the picture twice as large.
 */
#include "compositing/layer_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

const double pi = 3.14159265358979323846;

qel_matrix4 identity()
{
    qel_matrix4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

qel_matrix4 multiply(const qel_matrix4& a, const qel_matrix4& b)
{
    qel_matrix4 r{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                // Column-major storage: element (row, column) lies at column * 4 + row, so this is
                // row of a times column of b.
                sum += a[k * 4 + row] * b[column * 4 + k];
            }
            r[column * 4 + row] = sum;
        }
    }
    return r;
}

void scale(qel_matrix4& m, double x, double y)
{
    qel_matrix4 s = identity();
    s[0] = x;
    s[5] = y;
    m = multiply(m, s);
}

void translate(qel_matrix4& m, double x, double y)
{
    qel_matrix4 t = identity();
    t[12] = x;
    t[13] = y;
    m = multiply(m, t);
}

// About the z axis, counter-clockwise for positive degrees, as glRotate.
void rotate(qel_matrix4& m, double degrees)
{
    const double a = degrees * pi / 180.0;
    qel_matrix4 r = identity();
    r[0] = std::cos(a);
    r[1] = std::sin(a);
    r[4] = -std::sin(a);
    r[5] = std::cos(a);
    m = multiply(m, r);
}

// A divisor that is never 0.
double nonzero(double v)
{
    return std::fabs(v) < 1e-7 ? (v < 0.0 ? -1e-7 : 1e-7) : v;
}

bool is_decimal_integer(const std::string& piece, int& value)
{
    if (piece.empty()) {
        return false;
    }
    char* end = nullptr;
    const long number = std::strtol(piece.c_str(), &end, 10);
    if (end == piece.c_str() || *end != '\0') {
        return false;
    }
    // strtol saturates on overflow and the clamp then makes the number fit an int: 99999999999
    // becomes 1000000000.
    value = static_cast<int>(std::clamp<long>(number, -1000000000L, 1000000000L));
    return true;
}

}  // namespace

double layer_power_of_two(double n)
{
    double p = 1.0;
    // The cap at 2^30 ends the loop even for an infinite n.
    while (p < n && p < 1073741824.0) {
        p *= 2.0;
    }
    return p;
}

qel_matrix4 layer_texture_matrix(const qel_layer_geometry& g)
{
    const double mw = std::max(g.media_width, 0.0);
    const double mh = std::max(g.media_height, 0.0);
    // The picture fills only part of a power-of-two texture: a width of 1920 gives 1920 / 2048 =
    // 0.9375.
    const double um = mw / layer_power_of_two(mw);
    const double vm = mh / layer_power_of_two(mh);
    const double nw = layer_power_of_two(g.render_width);
    const double nh = layer_power_of_two(g.render_height);
    const double tw = std::max(g.texture_width, 1.0);
    const double th = std::max(g.texture_height, 1.0);
    const double rw = nonzero(g.fit_width);
    const double rh = nonzero(g.fit_height);
    // The slider position 0.2 gives s = 1, the natural size; the lower bound keeps 1 / s finite.
    const double s = std::max(5.0 * g.scale, 1e-7);
    const double e = 2.0 * std::max(g.scale_xy, 1e-7);
    const double angle = g.rotation * 360.0 - 180.0;
    const double tx = 2.0 * g.translation_x - 1.0;
    const double ty = 2.0 * g.translation_y - 1.0;
    const double cx = um / 2.0 / (nw / tw);
    const double cy = vm / 2.0 / (nh / th);

    qel_matrix4 m = identity();
    scale(m, nw / tw, nh / th);
    translate(m, cx, cy);
    scale(m, 1.0 / e, e);
    scale(m, 1.0 / s, 1.0 / s);
    // Coordinates count in units of nw across and nh down, so turning them directly would skew the
    // picture. The scale after the rotation, applied first, brings both to units of nh, and this
    // one converts back.
    scale(m, nh / nw, 1.0);
    rotate(m, angle);
    scale(m, nw / nh, 1.0);
    switch (g.scale_mode) {
    case scale_mode_fill:
        scale(m, mw / rw, mh / rh);
        break;
    case scale_mode_aspect: {
        const double a = (g.render_width / nonzero(g.render_height)) / nonzero(mw / nonzero(mh));
        // The smaller enlargement wins, so the whole picture fits. For 640 x 480 in 1920 x 1080, a
        // = 1.33 and f = 480 / 1080 = 0.444, which shows it 1440 pixels wide with room at the
        // sides.
        const double f = a > 1.0 ? mh / rh : mw / rw;
        scale(m, f, f);
        break;
    }
    case scale_mode_pixelwise:
        scale(m, mw / nonzero(g.size_x), mh / nonzero(g.size_y));
        break;
    default:
        break;
    }
    translate(m, -cx, -cy);
    translate(m, tx, ty);
    if (g.scale_mode == scale_mode_pixelwise) {
        // Brings the rectangle's centre onto the picture's centre: with size_x 640, mw 320 and
        // pos_x 100 the shift is 260 pixels, so the centre lies at 260 + 160 = 420, the middle of
        // 100 to 740.
        translate(m, -((g.size_x - mw) / 2.0 + g.pos_x) / nw, -((g.size_y - mh) / 2.0 + g.pos_y) / nh);
    } else {
        translate(m, -((g.fit_width - mw) / 2.0) / nw, -((g.fit_height - mh) / 2.0) / nh);
    }
    return m;
}

void apply_matrix(const qel_matrix4& m, double s, double t, double& out_s, double& out_t)
{
    const double w = m[3] * s + m[7] * t + m[15];
    out_s = (m[0] * s + m[4] * t + m[12]) / w;
    out_t = (m[1] * s + m[5] * t + m[13]) / w;
}

bool parse_layer_preset(const std::string& preset, int values[4])
{
    std::string head = preset.substr(0, preset.find('/'));
    // A blank left after the last number would make is_decimal_integer refuse it: "0,0,640,480
    // /title" would yield three numbers.
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back()))) {
        head.pop_back();
    }
    std::vector<int> numbers;
    std::istringstream pieces(head);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        int value = 0;
        if (is_decimal_integer(piece, value)) {
            numbers.push_back(value);
        }
    }
    // The numbers are gathered separately so that values stays untouched on failure.
    if (numbers.size() != 4) {
        return false;
    }
    std::copy(numbers.begin(), numbers.end(), values);
    return true;
}
