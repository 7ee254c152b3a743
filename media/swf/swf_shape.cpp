/*
 * Turns the bit stream of a shape definition into style groups that hold paths of edges in
 * absolute coordinates. The parser reads the bounds and the first style arrays, then loops over
 * records: a style record closes the path being read and changes the pen position or the styles in
 * force, an edge record moves the pen and adds to the path. Pen, style numbers and index bit
 * widths carry over from record to record. No field can be skipped or reordered, since each read
 * starts where the last one ended, so even values that are not kept are read.
 */
#include "media/swf/swf_shape.h"

#include <algorithm>

namespace {

// Outline coordinates stay well inside int32 whatever the deltas add up to.
constexpr int64_t coordinate_limit = int64_t{1} << 30;

// Takes 64 bits so that a sum of an in-range coordinate and its deltas is formed without overflow
// before it is held to the limit.
int32_t clamp_coordinate(int64_t value)
{
    return static_cast<int32_t>(std::clamp(value, -coordinate_limit, coordinate_limit));
}

void charge(swf_memory_budget* budget, size_t bytes)
{
    if (budget) {
        budget->charge(bytes);
    }
}

// Colours carry an alpha byte only from version 3 on, so the version also decides how many bytes
// are consumed.
swf_rgba read_colour(swf_reader& in, int version)
{
    return version >= 3 ? read_swf_rgba(in) : read_swf_rgb(in);
}

// The type byte decides which fields follow; members a type does not read keep their defaults. An
// unknown type has to throw, because its length, and so the start of the next style, cannot be
// known.
swf_fill_style read_fill_style(swf_reader& in, int version)
{
    swf_fill_style fill;
    const uint8_t type = in.u8();
    switch (type) {
    case 0x00:
        fill.kind = swf_fill_kind::solid;
        fill.colour = read_colour(in, version);
        return fill;
    case 0x10:
    case 0x12:
    case 0x13: {
        fill.kind = type == 0x10 ? swf_fill_kind::linear_gradient
                                 : (type == 0x12 ? swf_fill_kind::radial_gradient : swf_fill_kind::focal_gradient);
        fill.matrix = read_swf_matrix(in);
        const uint8_t head = in.u8();
        // The top two bits are the spread and the low four the number of stops: 0x42 means reflect
        // with two stops. The unassigned spread value 3 falls back to pad.
        const uint8_t spread = head >> 6;
        fill.spread = spread == 1 ? swf_spread::reflect : (spread == 2 ? swf_spread::repeat : swf_spread::pad);
        const int count = head & 0x0F;
        for (int i = 0; i < count; ++i) {
            swf_gradient_stop stop;
            stop.ratio = in.u8();
            stop.colour = read_colour(in, version);
            fill.stops.push_back(stop);
        }
        if (type == 0x13) {
            // Signed 8.8 fixed point: 128 gives 0.5, while 512 would be 2.0 and is held to 1.0,
            // the rim of the circle.
            fill.focal = std::clamp(in.s16() / 256.0, -1.0, 1.0);
        }
        return fill;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        fill.kind = swf_fill_kind::bitmap;
        fill.bitmap_id = in.u16();
        fill.matrix = read_swf_matrix(in);
        // 0x40 repeats and smooths, 0x41 only smooths, 0x42 only repeats, 0x43 does neither.
        fill.bitmap_repeat = type == 0x40 || type == 0x42;
        fill.bitmap_smooth = type == 0x40 || type == 0x41;
        return fill;
    default:
        throw swf_format_error("unknown fill style type " + std::to_string(type));
    }
}

// With `extended`, 0xFF announces a 16-bit count; without it, 0xFF is itself the count, 255.
size_t read_style_count(swf_reader& in, bool extended)
{
    size_t count = in.u8();
    if (count == 0xFF && extended) {
        count = in.u16();
    }
    return count;
}

void read_style_arrays(swf_reader& in, int version, swf_style_group& group, swf_memory_budget* budget)
{
    charge(budget, sizeof(swf_style_group));
    const size_t fills = read_style_count(in, version >= 2);
    for (size_t i = 0; i < fills; ++i) {
        group.fills.push_back(read_fill_style(in, version));
        // Charged after reading, since the number of stops is known only then.
        charge(budget, sizeof(swf_fill_style) + group.fills.back().stops.size() * sizeof(swf_gradient_stop));
    }
    const size_t lines = read_style_count(in, true);
    for (size_t i = 0; i < lines; ++i) {
        charge(budget, sizeof(swf_line_style));
        swf_line_style line;
        line.width = in.u16();
        if (version >= 4) {
            // The version 4 flags fill exactly 16 bits; those without a member are still consumed
            // to reach the join, the fill flag and the colour.
            in.ub(2);  // start cap
            const uint32_t join = in.ub(2);
            line.has_fill = in.ub(1) != 0;
            in.ub(3);  // no horizontal / vertical scale, pixel hinting
            in.ub(5);  // reserved
            in.ub(3);  // no close, end cap
            in.align();
            if (join == 2) {
                // Present in the stream only for join 2; reading it for other joins would shift
                // everything after it.
                in.u16();  // miter limit
            }
            if (line.has_fill) {
                line.fill = read_fill_style(in, version);
            } else {
                line.colour = read_swf_rgba(in);
            }
        } else {
            line.colour = read_colour(in, version);
        }
        group.lines.push_back(line);
    }
}

// Style numbers beyond the arrays in force are taken as "none".
uint32_t checked_style(uint32_t index, size_t count)
{
    // Numbers start at 1, so `count` is itself valid: with three styles 3 stays and 4 becomes 0.
    return index <= count ? index : 0;
}

}  // namespace

swf_shape parse_swf_shape(swf_reader& in, int version, swf_memory_budget* budget)
{
    swf_shape shape;
    shape.bounds = read_swf_rect(in);
    if (version >= 4) {
        read_swf_rect(in);  // edge bounds
        const uint8_t flags = in.u8();
        shape.nonzero_winding = (flags & 0x04) != 0;
    }
    // A group must exist before anything is read into it, and finish_path relies on groups.back().
    shape.groups.emplace_back();
    read_style_arrays(in, version, shape.groups.back(), budget);
    // Widths of the style numbers in later records; they belong to the arrays just read and are
    // replaced along with them.
    unsigned fill_bits = in.ub(4);
    unsigned line_bits = in.ub(4);

    int64_t x = 0;
    int64_t y = 0;
    swf_path current;
    // Stores the edges gathered so far in the newest group. Only the edges are cleared: the style
    // numbers stay, so a record that changes just the line keeps both fills. Runs without edges
    // leave no path behind.
    auto finish_path = [&] {
        if (!current.edges.empty()) {
            charge(budget, sizeof(swf_path));
            shape.groups.back().paths.push_back(current);
        }
        current.edges.clear();
    };

    for (;;) {
        const bool edge = in.ub(1) != 0;
        if (!edge) {
            const uint32_t flags = in.ub(5);
            if (flags == 0) {
                break;  // end of shape
            }
            // Must come before any style or group changes, as the gathered edges belong to the old
            // ones.
            finish_path();
            const bool new_styles = (flags & 0x10) != 0;
            if (flags & 0x01) {
                const unsigned bits = in.ub(5);
                // A move gives an absolute position, unlike the edge deltas below.
                x = in.sb(bits);
                y = in.sb(bits);
            }
            // Read with the old bit widths, because in the stream these numbers precede the new
            // arrays and widths. They are checked only further down, against whichever group is
            // then in force.
            const uint32_t fill0 = (flags & 0x02) ? in.ub(fill_bits) : 0;
            const uint32_t fill1 = (flags & 0x04) ? in.ub(fill_bits) : 0;
            const uint32_t line = (flags & 0x08) ? in.ub(line_bits) : 0;
            if (new_styles) {
                if (version < 2) {
                    throw swf_format_error("new styles inside a DefineShape outline");
                }
                // The style numbers of this record already count in the new arrays.
                shape.groups.emplace_back();
                read_style_arrays(in, version, shape.groups.back(), budget);
                fill_bits = in.ub(4);
                line_bits = in.ub(4);
                // The old numbers would point into the previous arrays. Flags 0x12, for example,
                // leave fill0 set from this record and fill1 and line at none.
                current.fill0 = current.fill1 = current.line = 0;
            }
            const swf_style_group& group = shape.groups.back();
            if (flags & 0x02) {
                current.fill0 = checked_style(fill0, group.fills.size());
            }
            if (flags & 0x04) {
                current.fill1 = checked_style(fill1, group.fills.size());
            }
            if (flags & 0x08) {
                current.line = checked_style(line, group.lines.size());
            }
            continue;
        }
        swf_edge segment;
        segment.x0 = clamp_coordinate(x);
        segment.y0 = clamp_coordinate(y);
        const bool straight = in.ub(1) != 0;
        // The stored width is two less than the real one, so deltas take 2 to 17 bits.
        const unsigned bits = in.ub(4) + 2;
        if (straight) {
            // The first bit marks a general line with both deltas; otherwise a second bit chooses
            // vertical (1) or horizontal (0), and only that delta is stored.
            if (in.ub(1)) {
                x += in.sb(bits);
                y += in.sb(bits);
            } else if (in.ub(1)) {
                y += in.sb(bits);
            } else {
                x += in.sb(bits);
            }
            segment.cx = clamp_coordinate(x);
            segment.cy = clamp_coordinate(y);
        } else {
            // The control point is relative to the start and the end relative to the control
            // point: from (100, 0), deltas (20, 30) and (20, -30) give control (120, 30) and end
            // (140, 0).
            x += in.sb(bits);
            y += in.sb(bits);
            segment.cx = clamp_coordinate(x);
            segment.cy = clamp_coordinate(y);
            x += in.sb(bits);
            y += in.sb(bits);
            segment.curved = true;
        }
        // The clamped value becomes the pen position, so the next edge starts exactly where this
        // one ends even at the limit.
        x = clamp_coordinate(x);
        y = clamp_coordinate(y);
        segment.x1 = static_cast<int32_t>(x);
        segment.y1 = static_cast<int32_t>(y);
        // Twice: the edge in the path being read, and in its copy the group keeps.
        charge(budget, 2 * sizeof(swf_edge));
        current.edges.push_back(segment);
    }
    // The end record leaves the loop before the call above, so the last path is closed here.
    finish_path();
    return shape;
}
