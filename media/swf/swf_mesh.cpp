#include "media/swf/swf_mesh.h"

// GLEW before any other GL header, as everywhere in the program.
#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <utility>

namespace {

// Most points a shape is flattened to, and most line vertices it gets; further outline is left out.
constexpr size_t max_points = size_t{1} << 18;
constexpr size_t max_line_floats = size_t{1} << 23;
constexpr int max_curve_segments = 1024;

struct point {
    double x = 0.0;
    double y = 0.0;
};

// One edge flattened: its first point, then every further point.
using polyline = std::vector<point>;

class flattener {
public:
    flattener(double tolerance, bool& truncated) : tolerance(tolerance), truncated(truncated) {}

    polyline flatten(const swf_edge& edge)
    {
        polyline out;
        out.push_back({double(edge.x0), double(edge.y0)});
        if (!edge.curved) {
            out.push_back({double(edge.x1), double(edge.y1)});
        } else {
            const int segments = swf_curve_segments(edge.x0, edge.y0, edge.cx, edge.cy, edge.x1, edge.y1, tolerance);
            for (int i = 1; i <= segments; ++i) {
                const double t = double(i) / segments;
                const double u = 1.0 - t;
                out.push_back({u * u * edge.x0 + 2 * u * t * edge.cx + t * t * edge.x1,
                               u * u * edge.y0 + 2 * u * t * edge.cy + t * t * edge.y1});
            }
        }
        used += out.size();
        if (used > max_points) {
            truncated = true;
            out.clear();
        }
        return out;
    }

private:
    double tolerance;
    bool& truncated;
    size_t used = 0;
};

// The GLU tessellator's output, as plain triangles.
struct tess_sink {
    std::vector<float>* triangles = nullptr;
    std::deque<std::array<double, 3>> extra;
};

void GLAPIENTRY on_begin(GLenum) {}
void GLAPIENTRY on_end() {}
void GLAPIENTRY on_edge_flag(GLboolean) {}  // asking for edge flags makes the tessellator give plain triangles

void GLAPIENTRY on_vertex(void* vertex, void* data)
{
    const double* v = static_cast<const double*>(vertex);
    auto* sink = static_cast<tess_sink*>(data);
    sink->triangles->push_back(static_cast<float>(v[0]));
    sink->triangles->push_back(static_cast<float>(v[1]));
}

void GLAPIENTRY on_combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data)
{
    auto* sink = static_cast<tess_sink*>(data);
    sink->extra.push_back({coords[0], coords[1], 0.0});
    *out = sink->extra.back().data();
}

void GLAPIENTRY on_error(GLenum, void*) {}

// Tessellates closed contours into `triangles`.
void tessellate(const std::vector<std::vector<point>>& contours, bool nonzero, std::vector<float>& triangles)
{
    GLUtesselator* tess = gluNewTess();
    if (!tess) {
        return;
    }
    tess_sink sink;
    sink.triangles = &triangles;
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<void(GLAPIENTRY*)()>(on_begin));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<void(GLAPIENTRY*)()>(on_end));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<void(GLAPIENTRY*)()>(on_edge_flag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(on_vertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(on_combine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(on_error));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, nonzero ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);
    gluTessNormal(tess, 0.0, 0.0, 1.0);

    // The tessellator keeps pointers to the coordinates until it ends.
    std::deque<std::array<double, 3>> coordinates;
    gluTessBeginPolygon(tess, &sink);
    for (const std::vector<point>& contour : contours) {
        if (contour.size() < 3) {
            continue;
        }
        gluTessBeginContour(tess);
        for (const point& p : contour) {
            coordinates.push_back({p.x, p.y, 0.0});
            gluTessVertex(tess, coordinates.back().data(), coordinates.back().data());
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    // A failed tessellation can leave an unfinished triangle behind.
    triangles.resize(triangles.size() / 6 * 6);
}

using key = std::pair<int64_t, int64_t>;

key key_of(const point& p)
{
    return {std::llround(p.x), std::llround(p.y)};
}

// Joins the edges of one fill style into closed contours: edges that have the style on their
// right run forward, those with it on their left run backward, and each contour follows the
// edge that starts where the last one ended. Whatever does not close is closed by the
// tessellator; with the odd-even rule the grouping into contours does not change the region.
std::vector<std::vector<point>> fill_contours(std::vector<polyline> edges)
{
    std::multimap<key, size_t> by_start;
    for (size_t i = 0; i < edges.size(); ++i) {
        if (edges[i].size() >= 2) {
            by_start.emplace(key_of(edges[i].front()), i);
        }
    }
    std::vector<bool> used(edges.size(), false);
    std::vector<std::vector<point>> contours;
    for (size_t first = 0; first < edges.size(); ++first) {
        if (used[first] || edges[first].size() < 2) {
            continue;
        }
        std::vector<point> contour;
        size_t edge = first;
        const key start = key_of(edges[first].front());
        for (;;) {
            used[edge] = true;
            const polyline& line = edges[edge];
            contour.insert(contour.end(), line.begin(), line.end() - 1);
            const key end = key_of(line.back());
            if (end == start) {
                break;
            }
            size_t next = edges.size();
            auto range = by_start.equal_range(end);
            for (auto it = range.first; it != range.second; ++it) {
                if (!used[it->second]) {
                    next = it->second;
                    by_start.erase(it);
                    break;
                }
            }
            if (next == edges.size()) {
                contour.push_back(line.back());
                break;
            }
            edge = next;
        }
        contours.push_back(std::move(contour));
    }
    return contours;
}

void add_triangle(std::vector<float>& out, const point& a, const point& b, const point& c)
{
    for (const point& p : {a, b, c}) {
        out.push_back(static_cast<float>(p.x));
        out.push_back(static_cast<float>(p.y));
    }
}

void add_disc(std::vector<float>& out, const point& centre, double radius, int sides)
{
    point previous{centre.x + radius, centre.y};
    for (int i = 1; i <= sides; ++i) {
        const double angle = 2.0 * M_PI * i / sides;
        const point next{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
        add_triangle(out, centre, previous, next);
        previous = next;
    }
}

// A line along the polyline: a quad per segment and a disc at every point (round joins and caps).
void add_stroke(std::vector<float>& out, const polyline& line, double width, double tolerance)
{
    const double half = width / 2.0;
    // Enough sides for the disc to stay within the tolerance of a circle.
    int sides = 4;
    if (half > tolerance) {
        sides = static_cast<int>(std::ceil(M_PI / std::acos(1.0 - tolerance / half)));
    }
    sides = std::clamp(sides, 4, 32);
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const point& a = line[i];
        const point& b = line[i + 1];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        if (length == 0.0) {
            continue;
        }
        const double nx = -dy / length * half;
        const double ny = dx / length * half;
        const point a1{a.x + nx, a.y + ny}, a2{a.x - nx, a.y - ny};
        const point b1{b.x + nx, b.y + ny}, b2{b.x - nx, b.y - ny};
        add_triangle(out, a1, b1, b2);
        add_triangle(out, a1, b2, a2);
    }
    if (width > 2.0 * tolerance) {
        for (const point& p : line) {
            add_disc(out, p, half, sides);
        }
    }
}

}  // namespace

int swf_curve_segments(double x0, double y0, double cx, double cy, double x1, double y1, double tolerance)
{
    // The second derivative of a quadratic curve is constant, 2 (p0 - 2 c + p1); a chord over a
    // parameter step h strays at most |p0 - 2 c + p1| h^2 / 4 from the curve.
    const double deviation = std::hypot(x0 - 2 * cx + x1, y0 - 2 * cy + y1);
    if (!(tolerance > 0.0) || !(deviation > 0.0)) {
        return 1;
    }
    const double segments = std::ceil(std::sqrt(deviation / (4.0 * tolerance)));
    return static_cast<int>(std::clamp(segments, 1.0, double(max_curve_segments)));
}

swf_shape_mesh build_swf_shape_mesh(const swf_shape& shape, double tolerance, double min_line)
{
    swf_shape_mesh mesh;
    mesh.tolerance = tolerance;
    flattener flat(tolerance, mesh.truncated);
    for (size_t g = 0; g < shape.groups.size(); ++g) {
        const swf_style_group& group = shape.groups[g];
        // Every path flattened once.
        std::vector<std::vector<polyline>> flattened(group.paths.size());
        for (size_t p = 0; p < group.paths.size(); ++p) {
            for (const swf_edge& edge : group.paths[p].edges) {
                flattened[p].push_back(flat.flatten(edge));
            }
        }
        for (uint32_t style = 1; style <= group.fills.size(); ++style) {
            std::vector<polyline> edges;
            for (size_t p = 0; p < group.paths.size(); ++p) {
                const swf_path& path = group.paths[p];
                if (path.fill0 == path.fill1) {
                    continue;  // the style on both sides: an inner edge
                }
                if (path.fill1 == style) {
                    edges.insert(edges.end(), flattened[p].begin(), flattened[p].end());
                } else if (path.fill0 == style) {
                    for (auto it = flattened[p].rbegin(); it != flattened[p].rend(); ++it) {
                        edges.emplace_back(it->rbegin(), it->rend());
                    }
                }
            }
            if (edges.empty()) {
                continue;
            }
            swf_mesh_part part;
            part.group = static_cast<uint32_t>(g);
            part.style = style;
            tessellate(fill_contours(std::move(edges)), shape.nonzero_winding, part.triangles);
            if (!part.triangles.empty()) {
                mesh.parts.push_back(std::move(part));
            }
        }
        for (uint32_t style = 1; style <= group.lines.size(); ++style) {
            swf_mesh_part part;
            part.line = true;
            part.group = static_cast<uint32_t>(g);
            part.style = style;
            const double width = std::max(double(group.lines[style - 1].width), min_line);
            for (size_t p = 0; p < group.paths.size(); ++p) {
                if (group.paths[p].line != style) {
                    continue;
                }
                for (const polyline& line : flattened[p]) {
                    if (part.triangles.size() > max_line_floats) {
                        mesh.truncated = true;
                        break;
                    }
                    add_stroke(part.triangles, line, width, tolerance);
                }
            }
            if (!part.triangles.empty()) {
                mesh.parts.push_back(std::move(part));
            }
        }
    }
    return mesh;
}
