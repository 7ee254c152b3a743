#pragma once
// The Bezier surface of a keystone element, without GL: a square grid of n x n control points
// (2 <= n <= 8) evaluated as a tensor-product Bezier surface of degree n - 1 in both directions,
// and cut into grade x grade cells for drawing. Every control point carries a position, a texture
// coordinate and a colour; all three are blended with the same weights, so the surface passes
// through the four corner points only and a texture grid spaced evenly over the control points
// maps linearly onto the surface parameters.
//
// Control points are ordered as an element's pivot list: column c (0 .. n-1) outer, row r inner,
// at index n * c + r. The surface parameter s runs along the columns, t along the rows.

#include <cstdint>
#include <vector>

struct keystone_control_point {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
};

class keystone_surface {
public:
    static constexpr int min_grid = 2;
    static constexpr int max_grid = 8;
    static constexpr int min_grade = 1;
    static constexpr int max_grade = 128;

    // The n Bernstein weights of degree n - 1 at t (n from 1 to max_grid).
    static void bernstein(int n, double t, double* weights);
    // The surface at (s, t): position, texture coordinate and colour. The points hold n * n
    // control points.
    static keystone_control_point evaluate(const std::vector<keystone_control_point>& points, int n, double s,
                                           double t);

    // Cuts the surface into grade x grade cells: (grade + 1)^2 vertices at s = i / grade,
    // t = j / grade (vertex i * (grade + 1) + j) and two triangles per cell. The same points,
    // grid size and grade as the last call keep the mesh as it is (the return is then false).
    // A grid size or grade out of range, or a point count other than n * n, empties the mesh.
    bool tessellate(const std::vector<keystone_control_point>& points, int n, int grade);

    // The mesh of the last tessellate: the vertices (position, texture coordinate and colour, as
    // nine packed floats each, ready for a vertex buffer) and the triangles' vertex indices.
    const std::vector<keystone_control_point>& vertices() const { return mesh_vertices; }
    const std::vector<uint32_t>& indices() const { return triangle_indices; }
    size_t vertex_count() const { return mesh_vertices.size(); }

private:
    void clear();

    std::vector<keystone_control_point> last_points;
    int last_grid = 0;
    int last_grade = 0;
    // Bernstein weights of every mesh line: (grade + 1) x n.
    std::vector<double> weights;
    std::vector<keystone_control_point> mesh_vertices;
    std::vector<uint32_t> triangle_indices;
};
static_assert(sizeof(keystone_control_point) == 9 * sizeof(float), "vertices are nine packed floats");
