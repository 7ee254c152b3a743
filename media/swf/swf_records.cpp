/*
 * Reads the packed colour, rectangle, matrix and colour transform records through swf_reader and
 * supplies the arithmetic for combining them. Products put the right-hand operand first in effect,
 * so a parent times a child gives the child's total transform. The bit-packed readers align before
 * and after themselves, which leaves the reader on a whole byte for whatever follows.
 */
#include "media/swf/swf_records.h"

#include <algorithm>
#include <cmath>

swf_matrix swf_matrix::operator*(const swf_matrix& inner) const
{
    swf_matrix m;
    m.a = a * inner.a + c * inner.b;
    m.b = b * inner.a + d * inner.b;
    m.c = a * inner.c + c * inner.d;
    m.d = b * inner.c + d * inner.d;
    m.tx = a * inner.tx + c * inner.ty + tx;
    m.ty = b * inner.tx + d * inner.ty + ty;
    return m;
}

swf_matrix swf_matrix::inverse() const
{
    const double det = a * d - b * c;
    swf_matrix m;
    // Dividing by a zero or non-finite determinant would spread infinities or NaNs into later
    // products, so the all-zero matrix is returned instead.
    if (det == 0.0 || !std::isfinite(det)) {
        m.a = m.b = m.c = m.d = m.tx = m.ty = 0.0;
        return m;
    }
    m.a = d / det;
    m.b = -b / det;
    m.c = -c / det;
    m.d = a / det;
    // Undoes the translation in the already inverted axes: with a scale of 2 and tx = 10, m.a is
    // 0.5 and m.tx is -5, so 10 maps back to 0.
    m.tx = -(m.a * tx + m.c * ty);
    m.ty = -(m.b * tx + m.d * ty);
    return m;
}

double swf_matrix::max_scale() const
{
    return std::max(std::hypot(a, b), std::hypot(c, d));
}

swf_cxform swf_cxform::operator*(const swf_cxform& inner) const
{
    swf_cxform result;
    for (int i = 0; i < 4; ++i) {
        result.mult[i] = inner.mult[i] * mult[i];
        // The inner offset is scaled by the outer factor as well. Nothing is clamped between the
        // two steps, so a value may leave 0..255 here and come back before apply() clamps it.
        result.add[i] = inner.add[i] * mult[i] + add[i];
    }
    return result;
}

swf_rgba swf_cxform::apply(const swf_rgba& colour) const
{
    const double in[4] = {double(colour.r), double(colour.g), double(colour.b), double(colour.a)};
    uint8_t out[4];
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(std::clamp(in[i] * mult[i] + add[i], 0.0, 255.0));
    }
    return swf_rgba{out[0], out[1], out[2], out[3]};
}

swf_rgba read_swf_rgb(swf_reader& in)
{
    swf_rgba colour;
    colour.r = in.u8();
    colour.g = in.u8();
    colour.b = in.u8();
    return colour;
}

swf_rgba read_swf_rgba(swf_reader& in)
{
    swf_rgba colour = read_swf_rgb(in);
    colour.a = in.u8();
    return colour;
}

swf_rect read_swf_rect(swf_reader& in)
{
    in.align();
    const unsigned bits = in.ub(5);
    swf_rect rect;
    rect.x_min = in.sb(bits);
    rect.x_max = in.sb(bits);
    rect.y_min = in.sb(bits);
    rect.y_max = in.sb(bits);
    in.align();
    return rect;
}

swf_matrix read_swf_matrix(swf_reader& in)
{
    in.align();
    swf_matrix m;
    // The scale pair and the skew pair are each optional behind a flag bit and keep their identity
    // defaults when absent. The translation has no flag; a width of 0 reads as no movement.
    if (in.ub(1)) {
        const unsigned bits = in.ub(5);
        m.a = in.fb(bits);
        m.d = in.fb(bits);
    }
    if (in.ub(1)) {
        const unsigned bits = in.ub(5);
        m.b = in.fb(bits);
        m.c = in.fb(bits);
    }
    const unsigned bits = in.ub(5);
    m.tx = in.sb(bits);
    m.ty = in.sb(bits);
    in.align();
    return m;
}

swf_cxform read_swf_cxform(swf_reader& in, bool with_alpha)
{
    in.align();
    // The flag for the offsets comes first, yet the factors are stored before the offsets, so the
    // two blocks below must keep their order. A stored factor of 256 becomes 1.0. Without alpha,
    // the fourth channel keeps factor 1 and offset 0.
    const bool has_add = in.ub(1) != 0;
    const bool has_mult = in.ub(1) != 0;
    const unsigned bits = in.ub(4);
    const int channels = with_alpha ? 4 : 3;
    swf_cxform cx;
    if (has_mult) {
        for (int i = 0; i < channels; ++i) {
            cx.mult[i] = in.sb(bits) / 256.0;
        }
    }
    if (has_add) {
        for (int i = 0; i < channels; ++i) {
            cx.add[i] = in.sb(bits);
        }
    }
    in.align();
    return cx;
}
