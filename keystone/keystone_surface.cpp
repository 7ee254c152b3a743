/*
 * Turns a square grid of control points into a triangle mesh, or into a single point of the same
 * surface. Both paths take their weights from bernstein and sum in double over the nine fields as
 * a flat array, so position, texture coordinate and colour are treated alike. tessellate keeps its
 * last input and its weight table between calls: an unchanged call costs a comparison, moved
 * points alone redo the vertices, and a new grid size or grade also rebuilds the weights and the
 * triangle indices.
 */
#include "keystone/keystone_surface.h"

#include <array>
#include <cstring>

namespace {

constexpr int point_floats = 9;

// The control point's fields as an array of nine floats, in declaration order.
std::array<double, point_floats> fields_of(const keystone_control_point& p)
{
    return {p.x, p.y, p.z, p.u, p.v, p.r, p.g, p.b, p.a};
}

// Inverse of fields_of, so the two must keep the fields in the same order. Rounding to float
// happens here, after the summing in double.
keystone_control_point point_of(const std::array<double, point_floats>& f)
{
    keystone_control_point p;
    p.x = float(f[0]);
    p.y = float(f[1]);
    p.z = float(f[2]);
    p.u = float(f[3]);
    p.v = float(f[4]);
    p.r = float(f[5]);
    p.g = float(f[6]);
    p.b = float(f[7]);
    p.a = float(f[8]);
    return p;
}

// Compares bytes, which works because the struct has no padding. A NaN with the same bits counts
// as unchanged; 0.0 against -0.0 counts as changed and costs a rebuild.
bool same_points(const std::vector<keystone_control_point>& a, const std::vector<keystone_control_point>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

}  // namespace

void keystone_surface::bernstein(int n, double t, double* out)
{
    // Pascal's triangle for degree n - 1, then the powers of t and 1 - t.
    const int degree = n - 1;
    double binomial = 1.0;
    for (int k = 0; k <= degree; ++k) {
        double term = binomial;
        for (int i = 0; i < k; ++i) {
            term *= t;
        }
        for (int i = 0; i < degree - k; ++i) {
            term *= 1.0 - t;
        }
        out[k] = term;
        // Multiplying before dividing keeps the binomial a whole number: for n = 3 it runs 1, 2,
        // 1, so at t = 0.5 the weights are 0.25, 0.5, 0.25.
        binomial = binomial * (degree - k) / (k + 1);
    }
}

keystone_control_point keystone_surface::evaluate(const std::vector<keystone_control_point>& points, int n, double s,
                                                  double t)
{
    // A grid of 1 is accepted here, unlike in tessellate. Input that does not fit gives the
    // default point: the origin, in opaque white.
    if (n < 1 || n > max_grid || points.size() != static_cast<size_t>(n) * static_cast<size_t>(n)) {
        return keystone_control_point();
    }
    double ws[max_grid];
    double wt[max_grid];
    bernstein(n, s, ws);
    bernstein(n, t, wt);
    std::array<double, point_floats> sum{};
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < n; ++r) {
            const double w = ws[c] * wt[r];
            const std::array<double, point_floats> f = fields_of(points[static_cast<size_t>(n * c + r)]);
            for (int k = 0; k < point_floats; ++k) {
                sum[k] += w * f[k];
            }
        }
    }
    return point_of(sum);
}

void keystone_surface::clear()
{
    last_points.clear();
    // Grid 0 never equals a valid n, so the next valid call rebuilds the weights, which stay in
    // place here.
    last_grid = 0;
    last_grade = 0;
    mesh_vertices.clear();
    triangle_indices.clear();
}

bool keystone_surface::tessellate(const std::vector<keystone_control_point>& points, int n, int grade)
{
    if (n < min_grid || n > max_grid || grade < min_grade || grade > max_grade ||
        points.size() != static_cast<size_t>(n) * static_cast<size_t>(n)) {
        clear();
        return true;
    }
    if (n == last_grid && grade == last_grade && same_points(points, last_points)) {
        return false;
    }
    const size_t side = static_cast<size_t>(grade) + 1;
    const size_t grid = static_cast<size_t>(n);
    if (n != last_grid || grade != last_grade) {
        weights.assign(side * grid, 0.0);
        for (size_t i = 0; i < side; ++i) {
            bernstein(n, double(i) / grade, &weights[i * grid]);
        }
        triangle_indices.clear();
        triangle_indices.reserve(static_cast<size_t>(grade) * static_cast<size_t>(grade) * 6);
        for (uint32_t i = 0; i < uint32_t(grade); ++i) {
            for (uint32_t j = 0; j < uint32_t(grade); ++j) {
                const uint32_t a = i * uint32_t(side) + j;
                const uint32_t b = a + uint32_t(side);
                // The two triangles share the diagonal from a to b + 1 and wind the same way. With
                // grade 2 a row has 3 vertices, so the first cell has a = 0, b = 3 and gives 0, 3,
                // 4 and 0, 4, 1.
                triangle_indices.insert(triangle_indices.end(), {a, b, b + 1, a, b + 1, a + 1});
            }
        }
    }
    last_points = points;
    last_grid = n;
    last_grade = grade;

    // The surface is separable: first every column's curve along t at the mesh's t values, then
    // the blend of the columns along s.
    std::vector<std::array<double, point_floats>> columns(grid * side);
    // Two passes save work: for n = 4 and grade 32 they take 528 + 4356 weighted sums, against
    // 17424 when all 16 points are blended for each of the 1089 vertices.
    for (size_t c = 0; c < grid; ++c) {
        for (size_t j = 0; j < side; ++j) {
            std::array<double, point_floats> sum{};
            for (size_t r = 0; r < grid; ++r) {
                const double w = weights[j * grid + r];
                const std::array<double, point_floats> f = fields_of(points[c * grid + r]);
                for (int k = 0; k < point_floats; ++k) {
                    sum[k] += w * f[k];
                }
            }
            columns[c * side + j] = sum;
        }
    }
    mesh_vertices.resize(side * side);
    for (size_t i = 0; i < side; ++i) {
        for (size_t j = 0; j < side; ++j) {
            std::array<double, point_floats> sum{};
            for (size_t c = 0; c < grid; ++c) {
                const double w = weights[i * grid + c];
                const std::array<double, point_floats>& f = columns[c * side + j];
                for (int k = 0; k < point_floats; ++k) {
                    sum[k] += w * f[k];
                }
            }
            mesh_vertices[i * side + j] = point_of(sum);
        }
    }
    return true;
}
