// The renderer's final transforms without GL: zero factors, zero render sizes and values that are
// no numbers keep the matrix finite and invertible. Where the picture lands is read back in
// render_gl_test.
#include "compositing/final_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The determinant of the upper-left 2 x 2 part: the quad is drawn in the plane z = 0.
double determinant(const qel_matrix4& m)
{
    return m[0] * m[5] - m[4] * m[1];
}

TEST(final_transform, zero_factors_sizes_and_non_numbers_keep_the_matrix_finite_and_invertible)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        const char* what;
        qel_final_transform t;
        int width;
        int height;
    };
    const row rows[] = {
        {"scale 0", {0.0, 0.5, 0.0, 0.5, 0.5}, 320, 240},
        {"ScaleXY 0", {0.2, 0.0, 0.0, 0.5, 0.5}, 320, 240},
        {"both 0, rotated", {0.0, 0.0, 0.3, 0.5, 0.5}, 320, 240},
        {"render height 0", {0.2, 0.5, 0.25, 0.5, 0.5}, 320, 0},
        {"render width 0", {0.2, 0.5, 0.25, 0.5, 0.5}, 0, 240},
        {"no render size", {0.2, 0.5, 0.25, 0.5, 0.5}, 0, 0},
        {"values that are no numbers", {nan, nan, nan, nan, nan}, 320, 240},
        {"infinite values", {INFINITY, -INFINITY, INFINITY, INFINITY, -INFINITY}, 320, 240},
    };
    for (const row& r : rows) {
        const qel_matrix4 m = final_transform_matrix(r.t, r.width, r.height);
        for (double entry : m) {
            EXPECT_TRUE(std::isfinite(entry)) << r.what;
        }
        EXPECT_NE(determinant(m), 0.0) << r.what;
    }

    // At the reset values: the identity, whatever the render's aspect.
    const qel_matrix4 identity = final_transform_matrix(qel_final_transform{}, 1920, 1080);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(identity[static_cast<size_t>(i)], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
    }
    // A quarter turn on a 2:1 render keeps pixels square: x maps to y scaled by the aspect.
    const qel_matrix4 turned = final_transform_matrix({0.2, 0.5, 0.25, 0.5, 0.5}, 200, 100);
    EXPECT_NEAR(turned[0], 0.0, 1e-12);
    EXPECT_NEAR(turned[1], 2.0, 1e-12);
    EXPECT_NEAR(turned[4], -0.5, 1e-12);
    EXPECT_NEAR(turned[5], 0.0, 1e-12);
}

}  // namespace
