// The layer transform without GL: position presets, and zero sizes and factors that must not
// make the texture matrix singular or NaN. Where pictures land is read back in mixing_gl_test.
#include "compositing/layer_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(layer_transform, presets_give_four_integers_or_nothing)
{
    struct row {
        std::string text;
        bool found;
        std::vector<int> values;
    };
    // Only the text before "/" is read, split at commas, and pieces that are not integers are
    // skipped. "1,x,2,3,4" therefore gives 1, 2, 3, 4, while three or five integers are refused,
    // as is a name standing before the slash.
    const std::vector<row> rows = {
        {"1024,0,1024,768/XGA 2", true, {1024, 0, 1024, 768}},
        {"0,0,1024,768 \t/XGA 1", true, {0, 0, 1024, 768}},
        {"-10,5,20,30", true, {-10, 5, 20, 30}},
        {"1,x,2,3,4/skipped piece", true, {1, 2, 3, 4}},
        {"1,2,3/three", false, {}},
        {"1,2,3,4,5/five", false, {}},
        {"XGA/1,2,3,4", false, {}},
        {"", false, {}},
    };
    for (const row& r : rows) {
        // The nines appear in no expected row, so values left unwritten cannot pass for a result.
        int values[4] = {9, 9, 9, 9};
        EXPECT_EQ(parse_layer_preset(r.text, values), r.found) << r.text;
        // After a refusal the contents of the array are not checked, so callers should not count
        // on them.
        if (r.found) {
            EXPECT_EQ(std::vector<int>(values, values + 4), r.values) << r.text;
        }
    }
}

TEST(layer_transform, zero_sizes_and_factors_keep_the_matrix_finite)
{
    struct row {
        const char* what;
        qel_layer_geometry g;
    };
    qel_layer_geometry base;
    base.media_width = 640;
    base.media_height = 480;
    base.render_width = base.fit_width = 1024;
    base.render_height = base.fit_height = 768;
    base.texture_width = 1024;
    base.texture_height = 512;
    std::vector<row> rows;
    // Each case changes its own copy of base, so one zero is tested without the others, and base
    // stays intact for the fill check below.
    auto add = [&](const char* what, auto change) {
        qel_layer_geometry g = base;
        change(g);
        rows.push_back({what, g});
    };
    add("scale 0", [](qel_layer_geometry& g) { g.scale = 0.0; });
    add("aspect 0", [](qel_layer_geometry& g) { g.scale_xy = 0.0; });
    add("pixelwise of no size", [](qel_layer_geometry& g) { g.scale_mode = scale_mode_pixelwise; });
    add("aspect of a media of no height", [](qel_layer_geometry& g) {
        g.scale_mode = scale_mode_aspect;
        g.media_height = 0.0;
    });
    add("no texture size", [](qel_layer_geometry& g) { g.texture_width = g.texture_height = 0.0; });
    add("no fit size", [](qel_layer_geometry& g) { g.fit_width = g.fit_height = 0.0; });
    for (const row& r : rows) {
        const qel_matrix4 m = layer_texture_matrix(r.g);
        // A division by zero would show up here as an infinity or NaN in some entry.
        for (double entry : m) {
            EXPECT_TRUE(std::isfinite(entry)) << r.what;
        }
    }

    // "fill" with a 640 x 480 media on a 1024 x 768 render stretches it over the render area:
    // the render's corners read the picture's corners.
    double s = 0.0;
    double t = 0.0;
    const qel_matrix4 fill = layer_texture_matrix(base);
    apply_matrix(fill, 0.0, 0.0, s, t);
    EXPECT_NEAR(s, 0.0, 1e-9);
    EXPECT_NEAR(t, 0.0, 1e-9);
    // Positions are given in units of 1024 pixels, so the far corner is (1, 0.75). The picture
    // covers only part of its 1024 x 512 texture, so it ends at 640 / 1024 = 0.625 and 480 / 512 =
    // 0.9375, not at 1.
    apply_matrix(fill, 1024.0 / 1024.0, 768.0 / 1024.0, s, t);
    EXPECT_NEAR(s, 640.0 / 1024.0, 1e-9);
    EXPECT_NEAR(t, 480.0 / 512.0, 1e-9);
}

}  // namespace
