// The keystone pass on the test GL context at a render size of 320 x 240, called as the renderer
// calls it: the default layout passes the output through unchanged, an empty layout is black,
// later elements lie over earlier ones and are shaded by their pivots' colours, the keystone tab's
// view draws cleanly, and multisampling is limited to what GL offers (stored back) and draws the
// same picture, a white mask over the whole output leaves the picture as it is, and an element with
// a 3DS scene shows the output projected onto the scene's surface.
#include "keystone/qel_bitmask.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/support/gl_test_context.h"
#include "tests/keystone/scene3ds_writer.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int w = 320;
constexpr int h = 240;
constexpr int texture_w = 512;
constexpr int texture_h = 256;

// The output picture: every pixel a colour of its own (rows from the bottom), alpha 1.
std::vector<uint8_t> source_pixels()
{
    std::vector<uint8_t> rgba(size_t(texture_w) * texture_h * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * texture_w + x) * 4];
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = uint8_t((x * 7 + y * 13) & 255);
            p[3] = 255;
        }
    }
    return rgba;
}

class keystone_pass : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        folder = std::make_unique<temp_folder>("keystone_pass_gl_test");
        // The settings live as long as the test, as in the program (each reference taken meanwhile
        // shares them instead of reading and saving the file again).
        settings_hold = std::make_unique<singleton_ref<qel_config>>();
        registry = std::make_unique<qel_widgetregistry>();
        registry->control_reader = [] { return false; };
        registry->pointer_reader = [] { return wxPoint(0, 0); };
        pixels = source_pixels();
        source = make_rgba_texture(texture_w, texture_h, pixels.data());
        const std::vector<uint8_t> empty(size_t(texture_w) * texture_h * 4, 0);
        target = make_rgba_texture(texture_w, texture_h, empty.data());
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            glDeleteTextures(1, &source);
            glDeleteTextures(1, &target);
            registry.reset();
            settings_hold.reset();
            folder.reset();
        }
        gl_test::TearDown();
    }

    // One pass as the renderer runs it (source_changes: how often the output changed, 0 unknown);
    // the target read back.
    std::vector<uint8_t> pass(qel_keystone2& keystone, uint64_t source_changes = 0)
    {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glViewport(0, 0, w, h);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, source);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        reported_drawing = keystone.render_output(target, source_changes);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glPopAttrib();
        EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR));
        return read_texture_image(target, GL_RGBA, w, h);
    }

    // What the last pass said: whether it drew.
    bool reported_drawing = false;

    const uint8_t* source_at(int x, int y) const { return &pixels[(size_t(y) * texture_w + x) * 4]; }
    static const uint8_t* at(const std::vector<uint8_t>& image, int x, int y) { return &image[(size_t(y) * w + x) * 4]; }

    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<singleton_ref<qel_config>> settings_hold;
    std::unique_ptr<qel_widgetregistry> registry;
    std::vector<uint8_t> pixels;
    GLuint source = 0;
    GLuint target = 0;
};

}  // namespace

TEST_F(keystone_pass, the_layout_draws_the_output_through_its_elements_in_list_order)
{
    qel_keystone2 keystone;
    // The layout a new editor starts with shows the output as it is.
    std::vector<uint8_t> out = pass(keystone);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(at(out, x, y)[c], source_at(x, y)[c], 1) << x << "," << y << " channel " << c;
            }
        }
    }

    // A second element over the middle half, its pivots red: the whole output, half its size and
    // shaded red, lies there (the pixel centre x + 0.5 in 80..240 reads the output at 2x - 159).
    keystone.create_element("Keystone");
    qel_keystone2element& over = *keystone.elements[1];
    for (qel_ptr<qel_keystone2pivot>& pivot : over.pivots) {
        pivot->x *= 0.5f;
        pivot->y *= 0.5f;
        pivot->color = rgba_color(1.0, 0.0, 0.0, 1.0);
    }
    out = pass(keystone);
    const int inside[][2] = {{100, 80}, {160, 120}, {219, 159}};
    for (const auto& p : inside) {
        const uint8_t* shown = at(out, p[0], p[1]);
        EXPECT_NEAR(shown[0], source_at(2 * p[0] - 159, 2 * p[1] - 119)[0], 2) << p[0] << "," << p[1];
        EXPECT_EQ(shown[1], 0) << p[0] << "," << p[1];
        EXPECT_EQ(shown[2], 0) << p[0] << "," << p[1];
    }
    EXPECT_EQ(at(out, 40, 30)[1], source_at(40, 30)[1]);

    // The keystone tab's view of the layout (surfaces, construction, handles) draws cleanly.
    canvas_width = w;
    canvas_height = h;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 30.0, 0.0, 30.0, -50.0, 50.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, source);
    keystone.draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR));

    // Nothing listed: opaque black.
    keystone.clear_elements();
    out = pass(keystone);
    for (size_t i = 0; i < out.size(); i += 4) {
        ASSERT_EQ((std::vector<uint8_t>(out.begin() + long(i), out.begin() + long(i) + 4)),
                  (std::vector<uint8_t>{0, 0, 0, 255}))
            << i / 4;
    }
}

// A pass with the inputs of the last pass that drew leaves the target as it is; any change of them
// draws it anew. The target is cleared before each pass to see whether the pass drew.
TEST_F(keystone_pass, a_pass_with_the_inputs_of_the_last_draws_nothing_and_any_change_draws_anew)
{
    qel_keystone2 keystone;
    const std::vector<uint8_t> empty(size_t(texture_w) * texture_h * 4, 0);
    auto drew = [&](uint64_t source_changes) {
        glBindTexture(GL_TEXTURE_2D, target);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture_w, texture_h, GL_RGBA, GL_UNSIGNED_BYTE, empty.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        const bool painted = at(pass(keystone, source_changes), 160, 120)[3] == 255;
        EXPECT_EQ(reported_drawing, painted) << "the pass tells whether it drew";
        return painted;
    };
    drawn_frame_count = 1;
    uint64_t changes = 1;
    ASSERT_TRUE(drew(changes));
    EXPECT_FALSE(drew(changes)) << "nothing changed";
    EXPECT_TRUE(drew(0)) << "the output may have changed";

    struct change_case {
        const char* what;
        std::function<void()> change;
    };
    const change_case cases[] = {
        {"the output changed", [&] { ++changes; }},
        {"a pivot moved", [&] { keystone.elements[0]->pivots[0]->x += 0.01f; }},
        {"a pivot's colour", [&] { keystone.elements[0]->pivots[0]->color = rgba_color(1.0, 0.5, 0.5, 1.0); }},
        {"an element moved", [&] { keystone.elements[0]->x += 0.01f; }},
        {"an element came", [&] { keystone.create_element("Keystone"); }},
        {"the mask painted", [&] { keystone.mask.paint_brush_at(0.9, 0.9); }},
        {"a refresh frame", [&] { drawn_frame_count = 25; }},
    };
    for (const change_case& c : cases) {
        drew(changes);
        drawn_frame_count = 1;
        ASSERT_FALSE(drew(changes)) << c.what << ": settled";
        c.change();
        EXPECT_TRUE(drew(changes)) << c.what;
    }
    drawn_frame_count = 26;
    EXPECT_FALSE(drew(changes)) << "the frame after a refresh";
    drawn_frame_count = 0;
}

TEST_F(keystone_pass, multisampling_is_limited_to_what_gl_offers_and_draws_the_same_picture)
{
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
    qel_keystone2 plain;
    {
        singleton_ref<qel_config> config;
        config->set_int("/performance/", "keystone_multisampling_size", 64);
    }
    qel_keystone2 sampled;
    // A turned element, so the surface has slanted edges.
    for (qel_keystone2* keystone : {&plain, &sampled}) {
        qel_keystone2element& element = *keystone->elements[0];
        element.rotation = 1.0;
        element.apply_rotation();
        for (qel_ptr<qel_keystone2pivot>& pivot : element.pivots) {
            pivot->x *= 0.8f;
            pivot->y *= 0.8f;
        }
    }
    const std::vector<uint8_t> expected = pass(plain);
    const std::vector<uint8_t> out = pass(sampled);
    EXPECT_EQ(sampled.multisample_count, std::min(64, int(most)));
    {
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_int("/performance/", "keystone_multisampling_size", -1), std::min(64, int(most)));
    }
    EXPECT_EQ(plain.multisample_framebuffer, 0u);
    EXPECT_EQ(sampled.multisample_framebuffer != 0, most > 0);
    // Away from the element's edges the pictures agree; at the edges samples may blend.
    int differing = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int d = std::abs(int(at(out, x, y)[0]) - int(at(expected, x, y)[0])) +
                          std::abs(int(at(out, x, y)[1]) - int(at(expected, x, y)[1]));
            differing += d > 4 ? 1 : 0;
        }
    }
    EXPECT_LT(differing, 2 * (w + h) * 2) << "more than the edge pixels differ";
    EXPECT_NEAR(at(out, 160, 120)[0], at(expected, 160, 120)[0], 1);

    // A new render size makes the targets anew.
    {
        singleton_ref<qel_config> config;
        config->set_int("/windows/out/", "sizeX", 200);
    }
    pass(sampled);
    EXPECT_EQ(sampled.target_width, 200);
}

// A white mask lying flat over the whole output (what a new layout has) changes nothing, so its
// pass may be left out; every mask that changes something still applies: a pixel painted after a
// white pass, the mask element moved off part of the output or twisted over itself.
TEST_F(keystone_pass, a_mask_that_changes_nothing_leaves_the_picture_and_every_other_mask_applies)
{
    qel_keystone2 keystone;
    qel_bitmask& mask = keystone.mask;
    ASSERT_TRUE(mask.element.get());
    ASSERT_EQ(mask.get_width(), w);
    auto differing = [&](const std::vector<uint8_t>& out) {
        int n = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 4; ++c) {
                    if (std::abs(int(at(out, x, y)[c]) - int(source_at(x, y)[c])) > 1) {
                        ++n;
                        break;
                    }
                }
            }
        }
        return n;
    };
    EXPECT_EQ(differing(pass(keystone)), 0) << "the new layout's white mask";

    const std::vector<uint8_t> white = mask.get_pixels();
    std::vector<uint8_t> shape = white;
    std::fill_n(&shape[(size_t(10) * w + 300) * 4], 4, uint8_t(0));
    mask.set_state(shape);
    std::vector<uint8_t> out = pass(keystone);
    EXPECT_EQ(differing(out), 1) << "one black mask pixel after a white pass";
    EXPECT_EQ((std::vector<uint8_t>(at(out, 300, 10), at(out, 300, 10) + 4)), (std::vector<uint8_t>{0, 0, 0, 0}));
    mask.set_state(white);
    EXPECT_EQ(differing(pass(keystone)), 0) << "white again";

    qel_keystone2element& placed = *mask.element;
    ASSERT_EQ(placed.pivots.size(), 4u);
    std::vector<std::pair<float, float>> flat;
    for (const qel_ptr<qel_keystone2pivot>& pivot : placed.pivots) {
        flat.emplace_back(pivot->x, pivot->y);
    }
    struct placement_case {
        const char* what;
        std::function<void()> place;
        bool whole;
    };
    const placement_case cases[] = {
        {"mirrored",
         [&] {
             for (qel_ptr<qel_keystone2pivot>& pivot : placed.pivots) {
                 pivot->x = -pivot->x;
             }
         },
         true},
        {"over the left half",
         [&] {
             for (qel_ptr<qel_keystone2pivot>& pivot : placed.pivots) {
                 pivot->x = std::min(pivot->x, 0.0f);
             }
         },
         false},
        {"twisted", [&] { std::swap(placed.pivots[2]->y, placed.pivots[3]->y); }, false},
        {"moved by a pixel", [&] { placed.x += 1.0f / w; }, false},
    };
    for (const placement_case& c : cases) {
        c.place();
        out = pass(keystone);
        if (c.whole) {
            EXPECT_EQ(differing(out), 0) << c.what;
        } else {
            EXPECT_GT(differing(out), 0) << c.what;
        }
        placed.x = 0.5f;
        for (size_t i = 0; i < flat.size(); ++i) {
            placed.pivots[i]->x = flat[i].first;
            placed.pivots[i]->y = flat[i].second;
        }
    }
    EXPECT_EQ(differing(pass(keystone)), 0) << "laid flat again";
}

TEST_F(keystone_pass, the_output_is_multiplied_by_the_mask_and_the_mask_is_picked_under_the_pointer)
{
    qel_keystone2 keystone;
    qel_bitmask& mask = keystone.mask;
    ASSERT_EQ(mask.get_width(), w);
    ASSERT_EQ(mask.get_height(), h);
    // A black spot painted with the brush, and a band of mid grey with half alpha.
    mask.set_pen_size(41);
    mask.paint_brush_at(0.25, 0.5);
    std::vector<uint8_t> shape = mask.get_pixels();
    for (int y = 200; y < 220; ++y) {
        for (int x = 0; x < w; ++x) {
            std::fill_n(&shape[(size_t(y) * w + x) * 4], 4, uint8_t(128));
        }
    }
    mask.set_state(shape);
    std::vector<uint8_t> out = pass(keystone);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* m = &shape[(size_t(y) * w + x) * 4];
            const uint8_t as_rgba[4] = {m[2], m[1], m[0], m[3]};
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(at(out, x, y)[c], source_at(x, y)[c] * as_rgba[c] / 255.0, 1.01)
                    << x << "," << y << " channel " << c;
            }
        }
    }
    EXPECT_EQ(at(out, 79, 119)[0], 0) << "the spot's centre is black";
    EXPECT_EQ(at(out, 100, 210)[3], 128) << "alpha is multiplied too";

    // A mask of another size is drawn scaled over the whole output: a 160 x 120 mask black on its
    // left half.
    ASSERT_TRUE(mask.set_size(160, 120));
    shape = mask.get_pixels();
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 80; ++x) {
            std::fill_n(&shape[(size_t(y) * 160 + x) * 4], 3, uint8_t(0));
        }
    }
    mask.set_state(shape);
    out = pass(keystone);
    for (int y = 0; y < h; y += 7) {
        for (int x = 0; x < w; x += 5) {
            if (x < 158) {
                ASSERT_EQ(at(out, x, y)[0] + at(out, x, y)[1] + at(out, x, y)[2], 0) << x << "," << y;
            } else if (x > 161) {
                ASSERT_NEAR(at(out, x, y)[1], source_at(x, y)[1], 1) << x << "," << y;
            }
        }
    }

    // Picking: the editor view's mask over the unit square; the position under the pointer is read
    // back from the element drawn in coordinate colours, and off the element there is none.
    const std::vector<uint8_t> empty(size_t(w) * h * 4, 0);
    const GLuint view = make_rgba_texture(w, h, empty.data());
    GLuint framebuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, view, 0);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The element over the left three quarters of the output.
    for (qel_ptr<qel_keystone2pivot>& pivot : mask.element->pivots) {
        if (pivot->x > 0.0f) {
            pivot->x = 0.25f;
        }
    }
    const struct {
        int x;
        int y;
        double u;
        double v;
    } pointers[] = {{80, 60, 80.5 / 240.0, 60.5 / 240.0}, {200, 230, 200.5 / 240.0, 230.5 / 240.0},
                    {260, 60, -1.0, -1.0}};
    for (const auto& p : pointers) {
        registry->pointer_reader = [p] { return wxPoint(p.x, p.y); };
        mask.draw();
        EXPECT_NEAR(mask.picked_u, p.u, 0.001) << p.x << "," << p.y;
        EXPECT_NEAR(mask.picked_v, p.v, 0.001) << p.x << "," << p.y;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &framebuffer);
    glDeleteTextures(1, &view);

    // The crosshair's comment is printed into the mask in dark red at the picked position, and
    // undone as one step.
    ASSERT_TRUE(mask.set_size(200, 100));
    mask.store_state(&mask);
    const std::vector<uint8_t> before = mask.get_pixels();
    mask.picked_u = 0.1;
    mask.picked_v = 0.4;
    qel_gltext printer;
    mask.draw_comment();
    int text_pixels = 0;
    int misplaced = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            const uint8_t* p = &mask.get_pixels()[(size_t(y) * 200 + x) * 4];
            if (p[0] < 128) {
                ++text_pixels;
                misplaced += (x < 19 || y < 39 || y > 60) ? 1 : 0;
                EXPECT_GT(p[2], 100) << "red";
            }
        }
    }
    EXPECT_GT(text_pixels, 20);
    EXPECT_EQ(misplaced, 0);
    mask.undo();
    EXPECT_EQ(mask.get_pixels(), before);
    EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR));
}

// Viewer and projector at one place with one field of view: wherever the surface covers the view,
// the element shows the output as it is; elsewhere black. Seen level, and seen straight from above
// (the scene's z is up), where the scene's y is up in the picture.
TEST_F(keystone_pass, a_3ds_surface_seen_from_where_the_projector_stands_shows_the_output)
{
    using namespace scene3ds;
    {
        singleton_ref<qel_config> config;
        config->set_int("/performance/", "keystone_3ds_fbo_edgesize", 256);
    }
    struct scene_case {
        const char* what;
        bytes surface;
        point eye;
        point target;
        // Output pixels on the surface, and off it.
        std::vector<std::array<int, 2>> on;
        std::vector<std::array<int, 2>> off;
    };
    const scene_case cases[] = {
        // From 3 away at 60 degrees the view is 3.46 high: the surface 2 x 1.5 covers x 68..252
        // and y 68..172.
        {"an upright surface seen level",
         mesh("target", {{-1, 0, -0.75f}, {1, 0, -0.75f}, {1, 0, 0.75f}, {-1, 0, 0.75f}}, {{0, 1, 2}, {0, 2, 3}}),
         {0, -3, 0}, {0, 0, 0}, {{160, 120}, {80, 80}, {240, 160}, {100, 165}}, {{10, 10}, {300, 120}, {160, 200}}},
        // The floor x -1..1, y 0..1.5 seen from 3 above: x 68..252, y 120..224 (y up in the picture).
        {"a floor seen from above",
         mesh("target", {{-1, 0, 0}, {1, 0, 0}, {1, 1.5f, 0}, {-1, 1.5f, 0}}, {{0, 1, 2}, {0, 2, 3}}),
         {0, 0, 3}, {0, 0, 0}, {{160, 180}, {80, 130}, {240, 215}}, {{160, 60}, {10, 180}, {160, 234}}},
    };
    for (const scene_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder->path() + "/scene.3ds";
        write_file(file, file_of(c.surface + marker("beamer_1", c.eye.x, c.eye.y, c.eye.z) +
                                 marker("beamer_1_tgt", c.target.x, c.target.y, c.target.z) +
                                 marker("viewer_1", c.eye.x, c.eye.y, c.eye.z) +
                                 marker("viewer_1_tgt", c.target.x, c.target.y, c.target.z)));
        qel_keystone2 keystone;
        qel_keystone2element& element = *keystone.elements[0];
        element.load_mesh(file);
        ASSERT_TRUE(element.has_mesh);
        ASSERT_EQ(element.mesh_texture_edge, 256);
        element.render_mesh_texture(source);
        EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR));
        const std::vector<uint8_t> out = pass(keystone);
        for (const auto& p : c.on) {
            const uint8_t* shown = at(out, p[0], p[1]);
            EXPECT_NEAR(shown[0], source_at(p[0], p[1])[0], 3) << p[0] << "," << p[1];
            EXPECT_NEAR(shown[1], source_at(p[0], p[1])[1], 3) << p[0] << "," << p[1];
        }
        for (const auto& p : c.off) {
            const uint8_t* shown = at(out, p[0], p[1]);
            EXPECT_EQ(shown[0] + shown[1] + shown[2], 0) << p[0] << "," << p[1];
        }
    }
}
