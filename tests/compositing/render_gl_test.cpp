// The renderer on the test GL context at a render size of 320 x 240: two tracks combined through
// every installed wipe mode, the final transforms and the final effect, the keystone pass, the
// measurement of the output, the history of outputs, the "RenderOutput" element and remote
// messages. Expected pictures are worked out here from the formulas, not from the renderer.
#include "tests/compositing/compositing_scene.h"

#include "compositing/compositing_seams.h"
#include "tests/support/compositing_test_seams.h"
#include "compositing/qel_render.h"
#include "compositing/track_combining.h"
#include "media/qel_cached_pic.h"
#include "shell/gl_state.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

const char* const invert_source =
    "uniform sampler2D qel_tex_plus_0_qel;\n"
    "void main() { vec4 c = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy); gl_FragColor = vec4(1.0 - c.rgb, c.a); }\n";

constexpr int w = 320;
constexpr int h = 240;

// Quadrants of the test picture (rows from the bottom): red lower left, green lower right, blue
// upper left, white upper right.
rgba8 quadrant(int x, int y)
{
    if (y < h / 2) {
        return x < w / 2 ? rgba8{255, 0, 0} : rgba8{0, 255, 0};
    }
    return x < w / 2 ? rgba8{0, 0, 255} : rgba8{255, 255, 255};
}

class renderer : public compositing_scene {
protected:
    void SetUp() override
    {
        compositing_scene::SetUp();
        if (IsSkipped()) {
            return;
        }
        render = std::make_unique<qel_render>();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            clips.clear();
            render.reset();
            test_seams().on_reply = nullptr;
        }
        compositing_scene::TearDown();
    }

    pixel_image read(GLuint texture)
    {
        pixel_image image;
        image.width = w;
        image.height = h;
        image.rgba = read_texture_image(texture, GL_RGBA, w, h);
        EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_NO_ERROR));
        return image;
    }

    // One frame of the renderer's road; the output texture read back.
    pixel_image frame()
    {
        next_frame();
        last_preview = render->render_output();
        return read(render->output_texture);
    }

    // Track 0 shows the picture; track 1 is faded out (the tracks start as a crossfade pair).
    void show_quadrants() { show(&make_media(w, h, 1, [](int, int x, int y) { return quadrant(x, y); }), 0); }

    int wipe_index(const std::string& name)
    {
        const auto& names = render->wipemode_names;
        const auto found = std::find(names.begin(), names.end(), name);
        EXPECT_NE(found, names.end()) << name;
        return static_cast<int>(found - names.begin());
    }

    std::unique_ptr<qel_render> render;
    GLuint last_preview = 0;
};

// Whether the expected picture is the same two pixels around: samples next to an edge are skipped.
template <class Expected>
bool away_from_edges(const Expected& expected, int x, int y)
{
    const auto centre = expected(x, y);
    for (auto [dx, dy] : {std::pair{-2, 0}, std::pair{2, 0}, std::pair{0, -2}, std::pair{0, 2}}) {
        if (expected(x + dx, y + dy) != centre) {
            return false;
        }
    }
    return true;
}

bool near(rgba8 got, const std::array<long, 4>& e, bool check_alpha = true)
{
    return std::abs(got.r - e[0]) <= 2 && std::abs(got.g - e[1]) <= 2 && std::abs(got.b - e[2]) <= 2 &&
           (!check_alpha || std::abs(got.a - e[3]) <= 2);
}

std::string describe(rgba8 c)
{
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " + std::to_string(c.a);
}

// The expected picture (r, g, b, a per pixel) compared on a grid of samples away from its edges:
// the number of samples that differ, and the first of them.
template <class Expected>
std::string compare(const pixel_image& image, const Expected& expected)
{
    int differing = 0;
    std::string first;
    for (int y = 6; y < h; y += 12) {
        for (int x = 8; x < w; x += 16) {
            if (!away_from_edges(expected, x, y)) {
                continue;
            }
            const auto e = expected(x, y);
            if (!near(image.at(x, y), e)) {
                if (differing++ == 0) {
                    first = " first at " + std::to_string(x) + "," + std::to_string(y) + ": " + describe(image.at(x, y)) +
                            " for " + std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) +
                            " " + std::to_string(e[3]);
                }
            }
        }
    }
    return differing == 0 ? std::string() : std::to_string(differing) + " samples differ," + first;
}

void expect_pixel(const pixel_image& image, int x, int y, rgba8 c, const std::string& what)
{
    EXPECT_TRUE(near(image.at(x, y), {c.r, c.g, c.b, c.a})) << what << " at " << x << "," << y << ": " << describe(image.at(x, y));
}

struct wipe_formula {
    const char* name;
    // The factor of a track at a level for the output point (u, v) in 0..1.
    std::function<double(double stat, double u, double v)> factor;
};

const wipe_formula wipe_formulas[] = {
    {"Cut", [](double s, double, double) { return s < 0.5 ? 0.0 : 1.0; }},
    {"Crossfade", [](double s, double, double) { return s; }},
    {"Additive", [](double s, double, double) { return std::clamp(2.0 * s, 0.0, 1.0); }},
    {"LeftToRight", [](double s, double u, double) { return u < s ? 1.0 : 0.0; }},
    {"TopToBottom", [](double s, double, double v) { return v < 1.0 - s ? 0.0 : 1.0; }},
    {"Circle", [](double s, double u, double v) { return std::hypot(u - 0.5, v - 0.5) < s * 0.7072 ? 1.0 : 0.0; }},
};

TEST_F(renderer, two_tracks_combine_through_each_wipe_mode_as_its_formula_says)
{
    const rgba8 first{200, 40, 0};
    const rgba8 second{0, 60, 180};
    show(&make_media(w, h, 1, solid(first)), 0, 0);
    show(&make_media(w, h, 1, solid(second)), 0, 1);
    ASSERT_EQ(render->wipemode_names.size(), std::size(wipe_formulas));
    for (const wipe_formula& mode : wipe_formulas) {
        for (int t = 0; t < 2; ++t) {
            track(t).mode.select(wipe_index(mode.name));
        }
        render->request_recompile();
        for (double p : {0.0, 0.5, 1.0}) {
            // The crossfade pair: the first track takes 1 - p.
            track(1).set_value(static_cast<float>(p));
            ASSERT_FLOAT_EQ(track(0).get_value(), static_cast<float>(1.0 - p));
            const pixel_image image = frame();
            auto expected = [&](int x, int y) {
                const double u = (x + 0.5) / w;
                const double v = (y + 0.5) / h;
                const double f0 = mode.factor(1.0 - p, u, v);
                const double f1 = mode.factor(p, u, v);
                auto channel = [&](double a, double b) { return std::lround(std::clamp(a * f0 + b * f1, 0.0, 255.0)); };
                return std::array<long, 4>{channel(first.r, second.r), channel(first.g, second.g),
                                           channel(first.b, second.b), channel(255.0, 255.0)};
            };
            EXPECT_EQ(compare(image, expected), "") << mode.name << " at " << p;
        }
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(renderer, the_combining_program_is_rebuilt_for_a_new_wipe_mode_only)
{
    show_quadrants();
    frame();
    const GLuint built = render->program;
    ASSERT_NE(built, 0u);
    track(1).set_value(0.3f);
    frame();
    EXPECT_EQ(render->program, built) << "a fader only changes its level";
    track(0).mode.select(wipe_index("Crossfade"));
    track(0).on_command(qel_track::mode_index, 0.0f, 0.0f, qel_code_release);
    EXPECT_TRUE(render->recompile_requested);
    frame();
    EXPECT_FALSE(render->recompile_requested);
    EXPECT_NE(render->program, built);
}

TEST(track_combining, two_tracks_sum_their_wipe_modes)
{
    const std::string text = combining_fragment_source("WIPES\n", {"A", "B"});
    EXPECT_EQ(text, "WIPES\n"
                    "uniform sampler2D TSAMP0;\nuniform float TSTAT0;\n"
                    "uniform sampler2D TSAMP1;\nuniform float TSTAT1;\n"
                    "void main(void)\n{\n"
                    "\tvec4 c0 = texture2D(TSAMP0,coord_A(TSTAT0,gl_TexCoord[0].xy));\n"
                    "\tc0 *= color_A(TSTAT0, gl_TexCoord[0].xy,c0);\n"
                    "\tvec4 c1 = texture2D(TSAMP1,coord_B(TSTAT1,gl_TexCoord[0].xy));\n"
                    "\tc1 *= color_B(TSTAT1, gl_TexCoord[0].xy,c1);\n"
                    "\tvec4 outcol = gl_Color * (c0 + c1);\n"
                    "gl_FragColor = outcol;\n}\n");
    EXPECT_EQ(combining_vertex_source(2), "void main(void)\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                                          "gl_FrontColor = gl_Color;\ngl_TexCoord[0] = gl_MultiTexCoord0;\n"
                                          "gl_TexCoord[1] = gl_MultiTexCoord1;\n} //vertexshader end\n");
    // No track refers to an undeclared c0; a wipe index outside the list takes the first mode.
    EXPECT_NE(combining_fragment_source("", {}).find("(c0);"), std::string::npos);
    EXPECT_EQ(wipe_name_for_index({"A", "B"}, 7), "A");
    EXPECT_EQ(wipe_name_for_index({"A", "B"}, 1), "B");
}

TEST_F(renderer, a_wipe_file_without_the_mode_functions_is_reported_and_draws_nothing)
{
    show_quadrants();
    render->wipemode_source = "vec2 coord_Other(float s, vec2 c) { return c; }\n";
    render->request_recompile();
    const pixel_image image = frame();
    // Tests beside this one may hold the shared output, which is reported too.
    const std::vector<std::string> reported = errors();
    EXPECT_TRUE(std::any_of(reported.begin(), reported.end(),
                            [](const std::string& text) { return text.find("qel_render::compile") != std::string::npos; }))
        << ::testing::PrintToString(reported);
    expect_pixel(image, 160, 120, rgba8{0, 0, 0, 0}, "cleared output");
}

// Where an output pixel takes its colour from in the track's picture; none: cleared.
using source_map = std::function<std::optional<std::pair<int, int>>(int x, int y)>;

std::optional<std::pair<int, int>> inside(double sx, double sy)
{
    if (sx < 0.0 || sy < 0.0 || sx >= w || sy >= h) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy))};
}

struct transform_case {
    const char* what;
    std::function<void(qel_render&)> set;
    source_map source;
    double brightness = 1.0;
};

TEST_F(renderer, final_transforms_place_the_combined_picture)
{
    show_quadrants();
    const transform_case cases[] = {
        {"reset", [](qel_render&) {}, [](int x, int y) { return inside(x + 0.5, y + 0.5); }},
        {"opacity 0.5", [](qel_render& r) { r.opacity.set_value(0.5f); }, [](int x, int y) { return inside(x + 0.5, y + 0.5); }, 0.5},
        {"opacity 0", [](qel_render& r) { r.opacity.set_value(0.0f); }, [](int x, int y) { return inside(x + 0.5, y + 0.5); }, 0.0},
        {"translation x 0.75: half a width right", [](qel_render& r) { r.translation_x.set_value(0.75f); },
         [](int x, int y) { return inside(x + 0.5 - w / 2, y + 0.5); }},
        {"translation y 0.25: half a height down", [](qel_render& r) { r.translation_y.set_value(0.25f); },
         [](int x, int y) { return inside(x + 0.5, y + 0.5 + h / 2); }},
        {"rotation 0.5: upside down", [](qel_render& r) { r.rotation.set_value(0.5f); },
         [](int x, int y) { return inside(w - (x + 0.5), h - (y + 0.5)); }},
        {"rotation 0.25: a quarter turn in square pixels", [](qel_render& r) { r.rotation.set_value(0.25f); },
         [](int x, int y) { return inside(w / 2 + (y + 0.5 - h / 2), h / 2 - (x + 0.5 - w / 2)); }},
        {"scale 0.1: half size", [](qel_render& r) { r.scale.set_value(0.1f); },
         [](int x, int y) { return inside(w / 2 + 2 * (x + 0.5 - w / 2), h / 2 + 2 * (y + 0.5 - h / 2)); }},
        {"ScaleXY 0.25: twice as wide, half as high", [](qel_render& r) { r.scale_xy.set_value(0.25f); },
         [](int x, int y) { return inside(w / 2 + (x + 0.5 - w / 2) / 2, h / 2 + 2 * (y + 0.5 - h / 2)); }},
        {"scale 0", [](qel_render& r) { r.scale.set_value(0.0f); }, [](int, int) { return std::nullopt; }},
        {"ScaleXY 0", [](qel_render& r) { r.scale_xy.set_value(0.0f); }, [](int, int) { return std::nullopt; }},
        {"scale and ScaleXY 0", [](qel_render& r) { r.scale.set_value(0.0f); r.scale_xy.set_value(0.0f); },
         [](int, int) { return std::nullopt; }},
    };
    for (const transform_case& c : cases) {
        render->reset_transforms();
        c.set(*render);
        const pixel_image image = frame();
        auto expected = [&](int x, int y) -> std::array<long, 4> {
            const auto from = c.source(x, y);
            if (!from) {
                return {0, 0, 0, 0};
            }
            const rgba8 q = quadrant(from->first, from->second);
            return {std::lround(q.r * c.brightness), std::lround(q.g * c.brightness), std::lround(q.b * c.brightness), 255};
        };
        EXPECT_EQ(compare(image, expected), "") << c.what;
    }
    // The Reset button brings the identity back.
    render->on_command(qel_render::reset_index, 0.0f, 0.0f, qel_code_release);
    expect_pixel(frame(), 300, 230, rgba8{255, 255, 255}, "after Reset");
}

TEST_F(renderer, the_final_effect_changes_the_output_and_what_the_history_keeps)
{
    show(&make_media(w, h, 1, solid(rgba8{200, 100, 50})), 0);
    add_effect(std::make_unique<test_effect>("invert", invert_source)).sampler("qel_tex_plus_0_qel", 0);

    expect_pixel(frame(), 160, 120, rgba8{200, 100, 50}, "no final effect");
    render->final_effect = "invert";
    const pixel_image inverted = frame();
    expect_pixel(inverted, 160, 120, rgba8{55, 155, 205}, "inverted");
    expect_pixel(read(last_preview), 160, 120, rgba8{55, 155, 205}, "the preview after the final effect");
    render->preview_final_fx.set_value(0.0f);
    frame();
    expect_pixel(read(last_preview), 160, 120, rgba8{200, 100, 50}, "the preview before the final effect");

    // With a history the kept frame is the one shown, after the final effect.
    render->get_history_texture(-1);
    frame();
    expect_pixel(read(render->get_history_texture(0)), 160, 120, rgba8{55, 155, 205}, "the newest kept frame");

    // The effect list chooses the final effect by the text it shows.
    render->effect_list.select_text("0-No-Effect");
    render->on_command(qel_render::effect_list_index, 0.0f, 0.0f, qel_code_release);
    EXPECT_EQ(render->final_effect, "0-No-Effect");
    expect_pixel(frame(), 160, 120, rgba8{200, 100, 50}, "back to no effect");
}

TEST_F(renderer, a_final_effect_reads_the_output_of_the_frame_before_and_the_output_luminance)
{
    // Frame n of the media is red 100 + 2n; the effect shows this frame's red, the red the output
    // showed one frame before, and the measured output luminance.
    show(&make_media(w, h, 60, [](int n, int, int) { return rgba8{static_cast<uint8_t>(100 + 2 * n), 0, 0}; }), 0);
    test_effect& echo = add_effect(std::make_unique<test_effect>(
        "echo", "uniform sampler2D qel_tex_plus_0_qel;\n"
                "uniform sampler2D qel_tex_render_minus_1_qel;\n"
                "uniform float qel_outputLuminance1x1_qel;\n"
                "void main() {\n"
                "  float now = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy).r;\n"
                "  float before = texture2D(qel_tex_render_minus_1_qel, vec2(0.5, 0.5)).r;\n"
                "  gl_FragColor = vec4(now, before, qel_outputLuminance1x1_qel, 1.0);\n"
                "}\n"));
    echo.sampler("qel_tex_plus_0_qel", 0);
    echo.sampler("qel_tex_render_minus_1_qel", -1);
    echo.builtin_decls.push_back(qel_builtin_decl{"qel_outputLuminance1x1_qel", builtin_output_luminance});
    {
        singleton_ref<qel_config> config;
        config->set_int("/performance/engine/", "output_luminance_averageing_queue", 1);
    }
    render->final_effect = "echo";
    std::vector<rgba8> shown;
    for (int k = 0; k < 6; ++k) {
        const pixel_image output = frame();
        // A failed effect leaves the 1 x 1 black texture in place of the output.
        ASSERT_EQ(output.rgba.size(), static_cast<size_t>(w * h * 4)) << "the effect did not render, frame " << k;
        shown.push_back(output.at(160, 120));
    }
    EXPECT_NE(shown.front().r, shown.back().r) << "the clip played";
    for (size_t k = 2; k < shown.size(); ++k) {
        EXPECT_NEAR(shown[k].g, shown[k - 1].r, 2) << "frame " << k << " sees the red of the frame before";
        // The output before the final effect is red only: its luminance is a third of the red.
        EXPECT_NEAR(shown[k].b, shown[k].r / 3.0, 3) << "frame " << k;
    }
}

TEST_F(renderer, the_keystone_pass_makes_the_keystone_texture)
{
    show_quadrants();
    frame();
    EXPECT_EQ(render->get_keystone_texture(), render->get_output_texture()) << "without keystone document";
    GLuint seen_target = 0;
    GLint seen_bound = 0;
    struct clearing_pass : qel_keystone_pass {
        GLuint& seen_target;
        GLint& seen_bound;
        clearing_pass(GLuint& target, GLint& bound) : seen_target(target), seen_bound(bound) {}
        keystone_outcome keystone_pass(unsigned int target) override
        {
            seen_target = target;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &seen_bound);
            glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
            glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            return keystone_outcome::drawn;
        }
    } pass(seen_target, seen_bound);
    qel_seam_filling<qel_keystone_pass> filled(keystone_pass_seam, &pass);
    const pixel_image output = frame();
    EXPECT_EQ(seen_target, render->get_keystone_texture());
    EXPECT_EQ(static_cast<GLuint>(seen_bound), render->get_output_texture()) << "the pass reads the output texture";
    expect_pixel(read(render->get_keystone_texture()), 10, 10, rgba8{0, 128, 255}, "keystone texture");
    expect_pixel(output, 10, 10, rgba8{255, 0, 0}, "output texture");
}

// While nothing the output is made of changes, the mixing and combining passes draw nothing and the
// output texture keeps its picture; each kind of change draws it anew, and so does every refresh
// frame.
TEST_F(renderer, the_output_is_kept_while_its_inputs_stay_and_drawn_anew_on_any_change)
{
    qel_cached_pic red;
    qel_cached_pic green;
    for (auto [picture, colour, name] : {std::tuple{&red, rgba8{255, 0, 0}, "red"}, std::tuple{&green, rgba8{0, 255, 0}, "green"}}) {
        ASSERT_TRUE(picture->open(write_picture(folder->path() + "/" + name + ".png", 32, 24, colour))) << picture->error_text;
        picture->wait_for_loader();
    }
    qel_layer* layer = &show(&red, 0);
    // A frame that is no refresh frame; whether it drew the output, and the output read back.
    auto steady_frame = [&](bool& drew) {
        next_frame();
        if (kept_picture_refresh_due()) {
            next_frame();
        }
        const uint64_t before = render->get_compose_count();
        last_preview = render->render_output();
        drew = render->get_compose_count() != before;
        return read(render->output_texture);
    };
    auto settle = [&] {
        bool drew = true;
        for (int k = 0; k < 6 && drew; ++k) {
            steady_frame(drew);
        }
        return !drew;
    };
    ASSERT_TRUE(settle()) << "a still picture settles";
    const uint64_t mixes = track(0).mix_generation;
    for (int k = 0; k < 3; ++k) {
        bool drew = true;
        expect_pixel(steady_frame(drew), 160, 120, rgba8{255, 0, 0}, "kept");
        EXPECT_FALSE(drew) << "frame " << k;
    }
    EXPECT_EQ(track(0).mix_generation, mixes) << "the track mixed nothing";

    // Values show in the frame they changed in; a new clip's picture may come a frame later.
    struct change_case {
        const char* what;
        std::function<void()> change;
        rgba8 expected;
        bool at_once;
        std::function<void()> undo;
    };
    const change_case cases[] = {
        {"final opacity", [&] { render->opacity.set_value(0.5f); }, rgba8{128, 0, 0}, true, [&] { render->reset_transforms(); }},
        {"final scale", [&] { render->scale.set_value(0.0f); }, rgba8{0, 0, 0, 0}, true, [&] { render->reset_transforms(); }},
        {"layer opacity", [&] { layer->opacity.set_value(0.0f); }, rgba8{0, 0, 0}, true, [&] { layer->opacity.set_value(1.0f); }},
        {"track fader", [&] { track(0).set_value(0.0f); }, rgba8{0, 0, 0}, true, [&] { track(0).set_value(1.0f); }},
        {"another picture", [&] { layer = &show(&green, 0); }, rgba8{0, 255, 0}, false, [&] { layer = &show(&red, 0); }},
    };
    for (const change_case& c : cases) {
        c.change();
        bool drew = false;
        const pixel_image first = steady_frame(drew);
        EXPECT_TRUE(drew) << c.what;
        if (c.at_once) {
            expect_pixel(first, 160, 120, c.expected, c.what);
        }
        EXPECT_TRUE(settle()) << c.what << ": kept again";
        expect_pixel(read(render->output_texture), 160, 120, c.expected, c.what);
        c.undo();
        ASSERT_TRUE(settle()) << c.what;
        expect_pixel(read(render->output_texture), 160, 120, rgba8{255, 0, 0}, c.what);
    }

    // A refresh frame draws whatever happened; the frame after it draws nothing.
    do {
        next_frame();
    } while (!kept_picture_refresh_due());
    const uint64_t before = render->get_compose_count();
    render->render_output();
    EXPECT_EQ(render->get_compose_count(), before + 1);
    next_frame();
    render->render_output();
    EXPECT_EQ(render->get_compose_count(), before + 1) << "the frame after a refresh";
    clips.clear();
}

TEST_F(renderer, measures_the_average_colour_and_luminance_of_a_known_picture)
{
    // Four quadrants whose channels average to 0.3984 (102 of 256).
    const rgba8 colours[4] = {{30, 90, 150}, {200, 10, 50}, {120, 120, 120}, {0, 255, 79}};
    show(&make_media(w, h, 1, [&](int, int x, int y) { return colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]; }), 0);
    // Before the first measurement a luminance call sees the colour last set when the renderer
    // was made.
    render.reset();
    glcolor::set_color(rgba_color(0.2, 0.4, 0.6, 1.0));
    render = std::make_unique<qel_render>();
    EXPECT_NEAR(render->get_output_luminance(), 0.299 * 0.2 + 0.587 * 0.4 + 0.114 * 0.6, 1e-6);
    render->luminance_queue.clear();
    frame();
    double sum = 0.0;
    for (const rgba8& c : colours) {
        sum += c.r + c.g + c.b;
    }
    const double v = sum / 12.0 / 256.0;
    const std::array<float, 4> colour = render->get_output_color();
    EXPECT_NEAR(colour[0], v, 1.0 / 255.0);
    EXPECT_EQ(colour[0], colour[1]);
    EXPECT_EQ(colour[3], 1.0f);

    // A grey of byte 128 measures 0.5; the luminance averages the last requests as set.
    clips.clear();
    show(&make_media(w, h, 1, solid(rgba8{128, 128, 128})), 0);
    frame();
    EXPECT_FLOAT_EQ(render->get_output_color()[0], 0.5f);
    {
        singleton_ref<qel_config> config;
        config->set_int("/performance/engine/", "output_luminance_averageing_queue", 1);
    }
    EXPECT_NEAR(render->get_output_luminance(), 0.5f, 1e-6);
    {
        singleton_ref<qel_config> config;
        config->set_int("/performance/engine/", "output_luminance_averageing_queue", 3);
    }
    render->luminance_queue.assign({0.1f, 0.2f});
    EXPECT_NEAR(render->get_output_luminance(), (0.1 + 0.2 + 0.5) / 3.0, 1e-6);
    EXPECT_NEAR(render->get_output_luminance(), (0.2 + 0.5 + 0.5) / 3.0, 1e-6);

    // Whatever the setting says, the queue stays bounded, and a smaller setting trims it at once.
    {
        singleton_ref<qel_config> config;
        config->set_int("/performance/engine/", "output_luminance_averageing_queue", 2000000000);
    }
    for (int i = 0; i < qel_render::max_luminance_queue + 50; ++i) {
        render->get_output_luminance();
    }
    EXPECT_EQ(render->luminance_queue.size(), static_cast<size_t>(qel_render::max_luminance_queue));
    {
        singleton_ref<qel_config> config;
        config->set_int("/performance/engine/", "output_luminance_averageing_queue", 2);
    }
    render->get_output_luminance();
    EXPECT_EQ(render->luminance_queue.size(), 2u);
}

TEST_F(renderer, the_history_returns_the_frame_shown_n_frames_ago_and_gives_its_memory_back)
{
    // Frame n of the media is red 4n; the clip moves one frame per displayed frame.
    show(&make_media(w, h, 60, [](int n, int, int) { return rgba8{static_cast<uint8_t>(4 * n), 0, 0}; }), 0);
    frame();
    EXPECT_EQ(render->get_history_texture(0), render->get_output_texture()) << "no history yet: the current output";
    std::vector<int> shown;
    for (int k = 0; k < 12; ++k) {
        shown.push_back(frame().at(160, 120).r);
        const GLuint delayed = render->get_history_texture(-3);
        // Until four frames are kept, the oldest kept one.
        const size_t back = std::min<size_t>(3, render->history.size() - 1);
        EXPECT_EQ(read(delayed).at(160, 120).r, shown[shown.size() - 1 - back]) << "frame " << k;
    }
    EXPECT_EQ(render->history_length, 4);
    EXPECT_EQ(render->history.size(), 4u);
    EXPECT_NE(shown.front(), shown.back()) << "the clip played";
    EXPECT_EQ(render->get_history_texture(5), render->get_output_texture()) << "later frames: this one";
}

TEST_F(renderer, the_history_is_capped_and_gives_its_memory_back_once_nobody_asks)
{
    // A tiny render size keeps the many frames cheap.
    {
        singleton_ref<qel_config> config;
        config->set_bool("/windows/out/", "use_different_rendersize", true);
        config->set_int("/windows/out/", "rendersizeX", 16);
        config->set_int("/windows/out/", "rendersizeY", 12);
    }
    show_quadrants();
    frame();
    // Counted between frames, when only the textures kept across frames are in use.
    next_frame();
    const size_t pool_before = texture_pool().in_use_count();
    // An effect asking for an absurd delay gets the longest history there is, and no more.
    for (int k = 0; k < qel_render::max_history_length + 5; ++k) {
        render->get_history_texture(-100000);
        frame();
        ASSERT_LE(render->history.size(), static_cast<size_t>(qel_render::max_history_length));
    }
    EXPECT_EQ(render->history_length, qel_render::max_history_length);
    EXPECT_EQ(render->history.size(), static_cast<size_t>(qel_render::max_history_length));
    EXPECT_EQ(render->get_history_texture(INT32_MIN + 1), render->history.front());
    next_frame();
    // The history holds the outputs; the output texture kept from frame to frame without one went
    // back to the pool.
    EXPECT_EQ(texture_pool().in_use_count(), pool_before - 1 + qel_render::max_history_length);

    // Once nobody asks any more, within two windows the length falls back and the kept
    // textures go back to the pool.
    int frames = 0;
    while (!render->history.empty() && frames <= 2 * qel_render::history_hold_frames) {
        next_frame();
        render->render_output();
        ++frames;
    }
    EXPECT_GT(frames, qel_render::history_hold_frames / 2) << "kept a while";
    EXPECT_TRUE(render->history.empty());
    EXPECT_EQ(render->history_length, 0);
    next_frame();
    EXPECT_EQ(texture_pool().in_use_count(), pool_before);
}

osc::ReceivedMessage remote_message(char* buffer, size_t size, const std::function<void(osc::OutboundPacketStream&)>& arguments)
{
    osc::OutboundPacketStream stream(buffer, size);
    stream << osc::BeginMessage("/qel/render");
    arguments(stream);
    stream << osc::EndMessage;
    return osc::ReceivedMessage(osc::ReceivedPacket(stream.Data(), stream.Size()));
}

TEST_F(renderer, remote_preview_answers_and_numbers_move_the_opacity)
{
    show_quadrants();
    frame();
    std::vector<std::string> replies;
    test_seams().on_reply = [&](const char* packet, size_t size) { replies.emplace_back(packet, size); };
    char buffer[256];
    EXPECT_TRUE(render->receive_remote_value(remote_message(buffer, sizeof buffer, [](auto& s) { s << "preview"; }), ""));
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_FLOAT_EQ(render->get_opacity(), 1.0f);
    EXPECT_TRUE(render->receive_remote_value(remote_message(buffer, sizeof buffer, [](auto& s) { s << 0.25f; }), ""));
    EXPECT_FLOAT_EQ(render->get_opacity(), 0.25f);
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(renderer, the_render_output_element_round_trips_and_keeps_an_unknown_final_effect)
{
    test_effect& tint = add_effect(std::make_unique<test_effect>("tint", invert_source));
    tint.sampler("qel_tex_plus_0_qel", 0);
    tint.param("amount", param_widget_slider, 0.0, 1.0, 0.5);
    effects->user_effect_names.push_back("tint");
    render->final_effect = "tint";
    render->effect_names.Add("tint");
    render->effect_list.set_elements(&render->effect_names);
    render->effect_list.select_text("tint");
    render->get_final_effect_param_widget(0)->set_value(0.8f);
    const std::pair<qel_slider_ext*, float> values[] = {{&render->opacity, 0.7f},       {&render->scale, 0.3f},
                                                        {&render->scale_xy, 0.6f},      {&render->rotation, 0.1f},
                                                        {&render->translation_x, 0.2f}, {&render->translation_y, 0.9f}};
    for (const auto& [slider, v] : values) {
        slider->set_value(v);
    }
    TiXmlElement parent("Set");
    parent.InsertEndChild(TiXmlElement("Other"));
    render->save_xml(&parent);
    const TiXmlElement* element = parent.LastChild()->ToElement();
    ASSERT_STREQ(element->Value(), "RenderOutput");
    std::vector<std::string> children;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        children.push_back(child->Value());
    }
    EXPECT_EQ(children, (std::vector<std::string>{"slider_opacity", "slider_scale", "slider_scaleratio", "slider_rotation",
                                                  "slider_translationX", "slider_translationY", "FinalFX", "InnerWidget"}));
    EXPECT_STREQ(element->FirstChildElement("FinalFX")->Attribute("name"), "tint");

    render->reset_transforms();
    render->final_effect = "0-No-Effect";
    render->get_final_effect_param_widget(0);
    render->load_xml(element, 5000);
    for (const auto& [slider, v] : values) {
        EXPECT_FLOAT_EQ(static_cast<float>(slider->value), v) << slider->get_label();
    }
    EXPECT_EQ(render->final_effect, "tint");
    EXPECT_NEAR(render->get_final_effect_param_widget(0)->value, 0.8, 1e-6);

    // A final effect that does not exist keeps the current one; a missing slider keeps its value.
    TiXmlElement unknown("RenderOutput");
    TiXmlElement fx("FinalFX");
    fx.SetAttribute("name", "gone");
    unknown.InsertEndChild(fx);
    render->load_xml(&unknown, 5001);
    EXPECT_EQ(render->final_effect, "tint");
    EXPECT_FLOAT_EQ(static_cast<float>(render->opacity.value), 0.7f);
}

}  // namespace
