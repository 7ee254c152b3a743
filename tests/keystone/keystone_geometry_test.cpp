// The arithmetic of the keystone warp without GL: the Bezier surface against de Casteljau's
// construction, the mesh, the grid an element lays out, turning and scaling, the soft-edge ramp,
// the pivots' animation states and the Ctrl + arrow stepping of a pivot selection.
#include "keystone/keystone_geometry.h"
#include "keystone/keystone_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// De Casteljau's construction of one curve: repeated linear interpolation.
double de_casteljau(std::vector<double> points, double t)
{
    for (size_t level = points.size(); level > 1; --level) {
        for (size_t i = 0; i + 1 < level; ++i) {
            points[i] = (1 - t) * points[i] + t * points[i + 1];
        }
    }
    return points[0];
}

// The surface point by de Casteljau: each column (index n * c + r) along t, then the columns
// along s.
double surface_by_construction(const std::vector<keystone_control_point>& grid, int n, double s, double t,
                               float keystone_control_point::*field)
{
    std::vector<double> columns;
    for (int c = 0; c < n; ++c) {
        std::vector<double> column;
        for (int r = 0; r < n; ++r) {
            column.push_back(grid[size_t(n * c + r)].*field);
        }
        columns.push_back(de_casteljau(column, t));
    }
    return de_casteljau(columns, s);
}

std::vector<keystone_control_point> random_grid(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    std::vector<keystone_control_point> grid(size_t(n * n));
    for (keystone_control_point& p : grid) {
        p = keystone_control_point{any(random), any(random), any(random), any(random), any(random),
                                   any(random), any(random), any(random), any(random)};
    }
    return grid;
}

}  // namespace

TEST(keystone_surface, the_mesh_lies_on_the_bezier_surface_and_is_made_again_only_when_the_points_change)
{
    float keystone_control_point::*const fields[] = {&keystone_control_point::x, &keystone_control_point::y,
                                                     &keystone_control_point::z, &keystone_control_point::u,
                                                     &keystone_control_point::v, &keystone_control_point::r,
                                                     &keystone_control_point::a};
    for (int n : {2, 3, 5, 8}) {
        const std::vector<keystone_control_point> grid = random_grid(n, unsigned(n));
        keystone_surface surface;
        const int grade = 7;
        ASSERT_TRUE(surface.tessellate(grid, n, grade));
        ASSERT_EQ(surface.vertex_count(), size_t((grade + 1) * (grade + 1)));
        ASSERT_EQ(surface.indices().size(), size_t(6 * grade * grade));
        for (int i = 0; i <= grade; ++i) {
            for (int j = 0; j <= grade; ++j) {
                const double s = double(i) / grade;
                const double t = double(j) / grade;
                const size_t vertex = size_t(i * (grade + 1) + j);
                for (size_t f = 0; f < 7; ++f) {
                    const double expected = surface_by_construction(grid, n, s, t, fields[f]);
                    EXPECT_NEAR(surface.vertices()[vertex].*fields[f], expected, 1e-5)
                        << "n " << n << " s " << s << " t " << t << " field " << f;
                }
                const keystone_control_point direct = keystone_surface::evaluate(grid, n, s, t);
                EXPECT_NEAR(direct.x, surface_by_construction(grid, n, s, t, &keystone_control_point::x), 1e-5);
            }
        }
        // The corners are the corner points; the surface passes through no other control point.
        const keystone_control_point corner = keystone_surface::evaluate(grid, n, 1.0, 0.0);
        EXPECT_FLOAT_EQ(corner.x, grid[size_t(n * (n - 1))].x);
    }

    // A mesh is made again only when its points or sizes change, and never out of range.
    std::vector<keystone_control_point> grid = random_grid(3, 7);
    keystone_surface surface;
    EXPECT_TRUE(surface.tessellate(grid, 3, 4));
    EXPECT_FALSE(surface.tessellate(grid, 3, 4));
    grid[4].x += 0.25f;
    EXPECT_TRUE(surface.tessellate(grid, 3, 4));
    EXPECT_TRUE(surface.tessellate(grid, 3, 5));
    EXPECT_EQ(surface.vertex_count(), 36u);

    const struct {
        size_t points;
        int n;
        int grade;
    } refused[] = {{1, 1, 4}, {81, 9, 4}, {9, 3, 0}, {9, 3, 129}, {8, 3, 4}};
    for (const auto& item : refused) {
        surface.tessellate(random_grid(3, 1), 3, 4);
        std::vector<keystone_control_point> points(item.points);
        surface.tessellate(points, item.n, item.grade);
        EXPECT_EQ(surface.vertex_count(), 0u) << item.n << " " << item.grade;
        EXPECT_TRUE(surface.indices().empty());
    }
}

TEST(keystone_grid, grids_spread_over_the_boxes_widen_by_the_overlap_and_turn_true_in_pixels)
{
    // The default keystone element: four corners around the translation, texture = grid.
    const std::vector<keystone_grid_point> plain =
        keystone_grid_layout(2, keystone_kind_plain, 0.1f, {-0.5f, -0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 1.0f, 1.0f});
    ASSERT_EQ(plain.size(), 4u);
    const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plain[i].x, corners[i][0]);
        EXPECT_EQ(plain[i].y, corners[i][1]);
        EXPECT_EQ(plain[i].u, plain[i].s);
        EXPECT_EQ(plain[i].v, plain[i].t);
    }

    // Column 2, row 1 of a 4 x 4 grid is index 4.
    const std::vector<keystone_grid_point> four =
        keystone_grid_layout(4, keystone_kind_softedge, 0.0f, {-0.1f, -0.5f, 0.1f, 0.5f}, {0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_DOUBLE_EQ(four[4].s, 1.0 / 3);
    EXPECT_DOUBLE_EQ(four[4].t, 0.0);

    const struct {
        int kind;
        double first_u;
        double last_u;
    } widened[] = {{0, 0.0, 1.0}, {1, 0.0, 1.1}, {2, -0.1, 1.0}, {3, -0.1, 1.1}};
    for (const auto& item : widened) {
        const std::vector<keystone_grid_point> grid =
            keystone_grid_layout(3, item.kind, 0.1f, {-0.5f, -0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 1.0f, 1.0f});
        EXPECT_NEAR(grid.front().u, item.first_u, 1e-6) << item.kind;
        EXPECT_NEAR(grid.back().u, item.last_u, 1e-6) << item.kind;
        EXPECT_NEAR(grid[4].u, 0.5, 1e-6) << item.kind;
    }
    EXPECT_TRUE(keystone_grid_layout(1, 0, 0.0f, {}, {}).empty());

    // Turning by nine units is a quarter turn clockwise, true in pixels, and turns back.
    // A 400 x 200 output: aspect 0.5. The point 0.25 right of the centre is 100 pixels away; a
    // quarter turn clockwise on screen puts it 100 pixels (0.5) below the centre.
    std::vector<std::array<float, 2>> points{{0.25f, 0.0f}, {0.0f, 0.5f}, {-0.1f, 0.2f}};
    const std::vector<std::array<float, 2>> start = points;
    keystone_rotate(points, 9.0, 0.5);
    EXPECT_NEAR(points[0][0], 0.0f, 1e-6);
    EXPECT_NEAR(points[0][1], -0.5f, 1e-6);
    EXPECT_NEAR(points[1][0], 0.25f, 1e-6);
    EXPECT_NEAR(points[1][1], 0.0f, 1e-6);
    keystone_rotate(points, -9.0, 0.5);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i][0], start[i][0], 1e-6);
        EXPECT_NEAR(points[i][1], start[i][1], 1e-6);
    }
}

TEST(keystone_ramp, the_soft_edge_ramp_follows_the_curve_to_the_fifth_power)
{
    const auto linear = [](double t) { return t; };
    const std::array<uint8_t, 256> ramp = keystone_softedge_ramp(keystone_kind_softedge, linear);
    const std::array<uint8_t, 256> mirrored = keystone_softedge_ramp(keystone_kind_softedge_mirrored, linear);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[128], uint8_t(std::pow(0.55, 5) * 255));
    // Full alpha wherever the curve reaches 1 / 1.1.
    for (int i = 0; i < 256; ++i) {
        if (i / 256.0 >= 1 / 1.1) {
            EXPECT_EQ(ramp[size_t(i)], 255) << i;
        }
        if (i > 0) {
            EXPECT_EQ(mirrored[size_t(i)], ramp[size_t(256 - i)]) << i;
        }
    }
    EXPECT_EQ(mirrored[0], 255);
    const std::array<uint8_t, 256> below = keystone_softedge_ramp(keystone_kind_softedge, [](double) { return -0.5; });
    EXPECT_EQ(below[200], 0);
}

TEST(keystone_animation, states_are_blended_between_whole_numbers_and_held_outside)
{
    std::vector<keystone_pivot_animateable> states(3);
    for (size_t i = 0; i < 3; ++i) {
        states[i].x = 0.2 * double(i);
        states[i].red = float(i) / 2.0f;
    }
    const struct {
        float t;
        bool applies;
        double x;
    } cases[] = {{0.5f, true, 0.1}, {2.0f, true, 0.4}, {2.99f, true, 0.4}, {3.0f, false, 0.0}, {-1.0f, false, 0.0}};
    for (const auto& item : cases) {
        keystone_pivot_animateable out;
        out.x = -7.0;
        EXPECT_EQ(keystone_interpolate_states(states, item.t, out), item.applies) << item.t;
        EXPECT_NEAR(out.x, item.applies ? item.x : -7.0, 1e-6) << item.t;
    }
    keystone_pivot_animateable half;
    ASSERT_TRUE(keystone_interpolate_states(states, 0.5f, half));
    EXPECT_FLOAT_EQ(half.red, 0.25f);

    const std::vector<keystone_pivot_animateable> one(1);
    keystone_pivot_animateable out;
    EXPECT_TRUE(keystone_interpolate_states(one, 0.99f, out));
    EXPECT_FALSE(keystone_interpolate_states(one, 1.0f, out));
    EXPECT_FALSE(keystone_interpolate_states({}, 0.0f, out));
}

TEST(keystone_selection, ctrl_arrows_step_the_selection_through_the_grid_and_stop_at_its_ends)
{
    // 3 x 3: index 3 * (column - 1) + (row - 1).
    const auto only = [](std::initializer_list<int> indices) {
        std::vector<bool> flags(9, false);
        for (int i : indices) {
            flags[size_t(i)] = true;
        }
        return flags;
    };
    const struct {
        std::vector<bool> before;
        int key;
        std::vector<bool> after;
    } cases[] = {
        {only({4}), keystone_key_left, only({1})},
        {only({4}), keystone_key_right, only({7})},
        {only({4}), keystone_key_up, only({5})},
        {only({4}), keystone_key_down, only({3})},
        // Up at the top of a column runs into the next column.
        {only({2}), keystone_key_up, only({3})},
        // The first column cannot move left; the list end stops the walk.
        {only({1}), keystone_key_left, only({1})},
        {only({8}), keystone_key_up, only({8})},
        // Two pivots move together; where the first met in the walk cannot move, nothing moves.
        {only({3, 4}), keystone_key_right, only({6, 7})},
        {only({1, 7}), keystone_key_right, only({1, 7})},
        {only({4}), 65, only({4})},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(keystone_step_selection(item.before, 3, item.key), item.after) << item.key;
    }
}
