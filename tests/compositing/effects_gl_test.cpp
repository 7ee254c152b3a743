// The effect manager and the effect base on the test GL context: the scan of the effects folder,
// the built-in pass-through, effect sizes and texture coordinates, parameters and their widgets,
// samplers reading frames of a media or the input, and effects in a clip's chain.
#include "tests/compositing/compositing_scene.h"

#include "compositing/qel_fxpassthrough.h"
#include "shell/singleton.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"

#include <tinyxml.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

namespace {

// A clip of a preload place: type 14, shown small unless its settings are open.
class preload_like_clip : public qel_clip {
public:
    int type_id() const override { return 14; }
    bool is_full_size() const override { return full; }
    // Set by the size test to compare the same clip shown small and shown with its settings open.
    bool full = false;
};

// Inverts the colour and keeps alpha, so red (255, 0, 0) comes out as (0, 255, 255). A
// pass-through and an inverted picture can then be told apart by a single channel.
const char* const invert_source =
    "uniform sampler2D qel_tex_plus_0_qel;\n"
    "void main() { vec4 c = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy); gl_FragColor = vec4(1.0 - c.rgb, c.a); }\n";

// A still picture whose version the test sets (0: not loaded yet).
class still_media : public frame_media {
public:
    explicit still_media(painter first) : frame_media(16, 16, 1, 40.0f, std::move(first), media_type_picture) {}
    uint64_t still_picture_version() override { return version; }
    // Another picture: painted on the next upload, under a new version.
    void replace(painter next)
    {
        paint = std::move(next);
        // Dropping the textures makes the next upload paint again instead of reusing the old
        // picture. glDeleteTextures ignores the name 0, so a slot that was never uploaded does no
        // harm here.
        for (GLuint& texture : textures) {
            glDeleteTextures(1, &texture);
            texture = 0;
        }
        ++version;
    }
    // Starts at 1 because 0 stands for a picture that is not loaded yet.
    uint64_t version = 1;
};

// Fixture for the effect tests. The makers it resets are reached through static functions and so
// outlive a test, while the lambdas put there capture the test's locals by reference; one left
// behind would run on dead variables in a later test.
class effect_manager : public compositing_scene {
protected:
    void TearDown() override
    {
        if (!IsSkipped()) {
            // Clips go before the effect manager, and both before the base class tears down the
            // rest of the scene. A skipped test leaves them alone.
            clips.clear();
            effects.reset();
            qel_effectmanager::pack_maker() = nullptr;
            qel_effectmanager::plugin_maker() = nullptr;
        }
        compositing_scene::TearDown();
    }

    // A texture of one colour, kept by a media of one frame.
    GLuint input_texture(rgba8 c)
    {
        // upload_frame hands the texture's name back through this reference. The name belongs to
        // the media, so callers must not delete it.
        int texture = 0;
        make_media(16, 16, 1, solid(c)).upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
        return static_cast<GLuint>(texture);
    }
};

TEST_F(effect_manager, the_scan_makes_packs_and_plug_ins_by_their_file_names)
{
    const std::string folder_path = folder->path() + "/effects";
    std::vector<std::string> made;
    // Overwritten on each scan, so after the loop it points to the pack of the last scan, which is
    // the one the name must lead to.
    qel_effectbase* both_pack = nullptr;
    qel_effectmanager::pack_maker() = [&](const std::string& name, const std::string& path) {
        made.push_back("pack " + name + " " + path.substr(path.rfind('/') + 1));
        // The last argument is false for "broken" alone: that pack is made and listed like the
        // others, but has_effect must refuse it further down.
        auto pack = std::make_unique<test_effect>(name, invert_source, name != "broken");
        if (name == "both.zip") {
            both_pack = pack.get();
        }
        return pack;
    };
    qel_effectmanager::plugin_maker() = [&](const std::string& name, const std::string&) {
        made.push_back("plugin " + name);
        return std::make_unique<test_effect>(name, invert_source);
    };
    ASSERT_EQ(std::system(("mkdir -p '" + folder_path + "'").c_str()), 0);
    // Plug-ins: names ending exactly in ".so" ("GLOW.SO", "glow.dll" and "old.so.1" are none).
    for (const char* file : {"_test.fxpack", "sys_SlowMotion.fxpack", "blur.fxpack", "glow.so", "GLOW.SO", "glow.dll",
                             "old.so.1", "both.zip.so", "notes.txt", "broken.fxpack"}) {
        std::ofstream(folder_path + "/" + file) << "x";
    }
    // The second pass scans the same folder again. The new effects must replace the old ones: six
    // effects remain, not twelve.
    for (int pass = 0; pass < 2; ++pass) {
        made.clear();
        effects->load_effects(folder_path);
        // Directory order is not defined, so the calls are compared without order, and a multiset
        // still catches a file handled twice. "both.zip.so" is made as a plug-in and as a pack,
        // while "_test.fxpack" is passed over.
        EXPECT_EQ(std::multiset<std::string>(made.begin(), made.end()),
                  (std::multiset<std::string>{"pack sys_SlowMotion sys_SlowMotion.fxpack", "pack blur blur.fxpack",
                                              "plugin glow", "plugin both.zip", "pack both.zip both.zip.so",
                                              "pack broken broken.fxpack"}))
            << "pass " << pass;
        // The list offered to the user leaves out the "sys_" pack and the plug-in "glow", but has
        // "0-No-Effect" although no file provides it. "both.zip" appears once despite its two
        // effects, and "broken" stays listed though it cannot be used.
        EXPECT_EQ(std::multiset<std::string>(effects->user_effect_names.begin(), effects->user_effect_names.end()),
                  (std::multiset<std::string>{"0-No-Effect", "blur", "both.zip", "broken"}));
        EXPECT_EQ(effects->effects.size(), 6u);
    }
    EXPECT_TRUE(effects->has_effect("sys_SlowMotion"));
    EXPECT_TRUE(effects->has_effect("glow"));
    // A name from both a plug-in and a pack names the pack, made later.
    EXPECT_EQ(effects->effects_by_name["both.zip"], both_pack);
    EXPECT_FALSE(effects->has_effect("GLOW"));
    EXPECT_FALSE(effects->has_effect("broken"));
    EXPECT_TRUE(logged("effect GLOW does not exist"));
    EXPECT_TRUE(logged("effect broken could not be loaded"));
}

TEST_F(effect_manager, the_built_in_pass_through_stands_in_for_a_missing_or_broken_one)
{
    const GLuint green = input_texture(rgba8{0, 255, 0});
    qel_clip& user = make_clip(nullptr);
    // No effect of this name has been added yet, so green passing through unchanged must come from
    // the built-in one.
    EXPECT_EQ(render(nullptr, green, "0-No-Effect", &user, 16, 16).at(8, 8).g, 255);
    EXPECT_EQ(effects->user_effect_names.front(), "0-No-Effect");

    // This effect would invert if it were used, turning green 255 into 0. Since it counts as not
    // loaded, the built-in one must still draw.
    add_effect(std::make_unique<test_effect>("0-No-Effect", invert_source, false));
    EXPECT_EQ(render(nullptr, green, "0-No-Effect", &user, 16, 16).at(8, 8).g, 255);
    effects->effects.clear();
    effects->effects_by_name.clear();
    // This one counts as loaded, but its shader cannot compile because "undefined" is not
    // declared. The failure shows up only when rendering, and the built-in one must step in there
    // too.
    add_effect(std::make_unique<test_effect>("0-No-Effect", "void main() { gl_FragColor = undefined; }"));
    EXPECT_EQ(render(nullptr, green, "0-No-Effect", &user, 16, 16).at(8, 8).g, 255);

    // A usable one of that name renders itself.
    effects->effects.clear();
    effects->effects_by_name.clear();
    test_effect& inverting = add_effect(std::make_unique<test_effect>("0-No-Effect", invert_source));
    inverting.sampler("qel_tex_plus_0_qel", 0);
    EXPECT_EQ(render(nullptr, green, "0-No-Effect", &user, 16, 16).at(8, 8).g, 0);

    EXPECT_EQ(render(nullptr, green, "nope", &user, 16, 16).at(8, 8).g, 0);
    EXPECT_TRUE(logged("effect nope does not exist"));
}

TEST_F(effect_manager, render_sizes_by_user)
{
    qel_clip& clip = make_clip(nullptr);
    clips.push_back(std::make_unique<preload_like_clip>());
    auto& preload = static_cast<preload_like_clip&>(*clips.back());
    struct row {
        const char* what;
        qel_widget* user;
        double w;
        double h;
        int expected_w;
        int expected_h;
    };
    // A preload shown small gets a quarter of each side, 1920 x 1080 giving 480 x 270, while 512 x
    // 300 stays as it is. A width of 0 counts as no size even with a height of 1080, and the
    // render size is used for both sides.
    const row rows[] = {
        {"clip", &clip, 1920, 1080, 1920, 1080},
        {"preload in its place", &preload, 1920, 1080, 480, 270},
        {"preload of 512", &preload, 512, 300, 512, 300},
        {"no size given", &clip, 0, 1080, render_width, render_height},
    };
    for (const row& r : rows) {
        // Neither value is a valid result, so a call that leaves the outputs untouched fails the
        // row.
        int w = -1;
        int h = -1;
        qel_effectmanager::effect_render_size(qel_ptr<qel_widget>(r.user), r.w, r.h, w, h);
        EXPECT_EQ(w, r.expected_w) << r.what;
        EXPECT_EQ(h, r.expected_h) << r.what;
    }
    preload.full = true;
    int w = 0;
    int h = 0;
    qel_effectmanager::effect_render_size(qel_ptr<qel_widget>(&preload), 1920, 1080, w, h);
    EXPECT_EQ(w, 1920);
    // w still holds 1920 from the call before, so reading 0 shows that the function wrote it.
    qel_effectmanager::effect_render_size(qel_ptr<qel_widget>(&track(0)), 1920, 1080, w, h);
    EXPECT_EQ(w, 0) << "a track is no effect user";
    EXPECT_THROW(qel_effectmanager::effect_render_size(qel_ptr<qel_widget>(), 10, 10, w, h), qel_pointer_error);

    // Each unit samples its image's part of its power-of-two texture.
    qel_effectmanager::set_effect_texcoords({600, 400, 64, 64}, 1.0f, 1.0f);
    GLfloat coords[4] = {0};
    // GL_CURRENT_TEXTURE_COORDS is read for the active unit, so the unit is switched before each
    // query and set back to 0 at the end for the code that follows.
    glActiveTexture(GL_TEXTURE0);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coords);
    EXPECT_FLOAT_EQ(coords[0], 600.0f / 1024.0f);
    EXPECT_FLOAT_EQ(coords[1], 400.0f / 512.0f);
    glActiveTexture(GL_TEXTURE1);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coords);
    EXPECT_FLOAT_EQ(coords[0], 1.0f);
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(effect_manager, parameters_reach_their_uniforms_and_each_user_keeps_its_own)
{
    // Each output channel carries one uniform scaled to 0..1, so a pixel shows what reached the
    // shader. "unused" is declared but never read; the compiler drops it, which must be logged and
    // must not stop the render.
    test_effect& effect = add_effect(std::make_unique<test_effect>(
        "params", "uniform float amount; uniform float far; uniform vec4 tint; uniform float unused;\n"
                  "void main() { gl_FragColor = vec4(amount / 10.0, far / 10.0, tint.b, tint.a); }\n"));
    effect.param("amount", param_widget_slider, 0.0, 10.0, 0.5);
    effect.param("far", param_widget_slider, 2.0, 10.0, 2.0);
    effect.param("tint", param_widget_color, 0.2, 0.4, 0.6, 0.25);
    effect.param("unused", param_widget_slider, 0.0, 1.0, 0.0);
    qel_clip& first = make_clip(nullptr);
    qel_clip& second = make_clip(nullptr);
    const GLuint input = input_texture(rgba8{});

    // Default 0.5 of 0..10 gives 5; a default of 2 is a position, clamped to 1: the maximum 10.
    rgba8 c = render(nullptr, input, "params", &first, 8, 8).at(4, 4);
    // amount 5 gives 5/10 of 255, about 128; far 10 gives 255; tint's blue of 0.6 gives 153. The
    // tolerance of 1 allows for rounding.
    EXPECT_NEAR(c.r, 128, 1);
    EXPECT_NEAR(c.g, 255, 1);
    EXPECT_NEAR(c.b, 153, 1);
    EXPECT_EQ(c.a, 255) << "a colour control's alpha reaches the shader as 1";
    EXPECT_TRUE(logged("shader corrupt: (param not found in compiled shader) params, unused"));

    // The declared range exactly, also where its minimum lies above a new slider's maximum.
    auto* far = dynamic_cast<qel_slider_ext*>(effects->get_param_widget("params", 1, qel_ptr<qel_widget>(&first)).get());
    ASSERT_NE(far, nullptr);
    EXPECT_FLOAT_EQ(far->get_minimum(), 2.0f);
    EXPECT_FLOAT_EQ(far->get_maximum(), 10.0f);

    qel_widget* amount = effects->get_param_widget("params", 0, qel_ptr<qel_widget>(&first)).get();
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->get_parent().get(), &first);
    // The widget holds a position, not the uniform's value: 0.25 of 0..10 is 2.5, which draws as
    // about 64. The second clip still draws 128, so the widgets are kept per user.
    amount->set_value(0.25f);
    EXPECT_NEAR(render(nullptr, input, "params", &first, 8, 8).at(4, 4).r, 64, 1);
    EXPECT_NEAR(render(nullptr, input, "params", &second, 8, 8).at(4, 4).r, 128, 1);
    EXPECT_EQ(effects->get_color_widget("params", 0, qel_ptr<qel_widget>(&first))->type_id(), 35);
    // Valid indices are 0 to 3 for the four parameters. The two values just outside give an empty
    // pointer, not an error.
    for (int j : {-1, 4}) {
        EXPECT_EQ(effects->get_param_widget("params", j, qel_ptr<qel_widget>(&first)).get(), nullptr) << j;
    }

    std::map<std::string, float> values;
    // Captured values are in the declared range, not positions: 0.25 gives 2.5. The key grows by
    // each parameter's number, so the second ends in "01" and the fourth in "0123". The parameter
    // missing from the shader is captured too.
    effects->capture_param_values("params", "c/effect/params", values, qel_ptr<qel_widget>(&first));
    EXPECT_EQ(values.size(), 4u);
    EXPECT_FLOAT_EQ(values["c/effect/params0"], 2.5f);
    EXPECT_FLOAT_EQ(values["c/effect/params01"], 10.0f);
    EXPECT_EQ(values.count("c/effect/params0123"), 1u);

    // Releasing one user leaves the other's widgets.
    qel_ptr<qel_widget> kept = effects->get_param_widget("params", 0, qel_ptr<qel_widget>(&second));
    qel_ptr<qel_widget> dropped = effects->get_param_widget("params", 0, qel_ptr<qel_widget>(&first));
    effects->release_user(qel_ptr<qel_widget>(&first));
    EXPECT_EQ(dropped.get(), nullptr);
    EXPECT_NE(kept.get(), nullptr);
}

TEST_F(effect_manager, samplers_read_the_media_around_the_clip_s_frame_or_the_input)
{
    // Frame f is grey level 2 f.
    frame_media& frames = make_media(8, 8, 100, [](int f, int, int) {
        return rgba8{static_cast<uint8_t>(2 * f), 0, 0};
    });
    test_effect& ahead = add_effect(std::make_unique<test_effect>(
        "ahead", "uniform sampler2D qel_tex_plus_2_qel;\n"
                 "void main() { gl_FragColor = texture2D(qel_tex_plus_2_qel, gl_TexCoord[0].xy); }\n"));
    ahead.sampler("qel_tex_plus_2_qel", 2);
    qel_clip& clip = make_clip(&frames);
    // The last of 100 frames: two ahead wraps round to frame 1, which is painted with the level 2.
    // Without the wrap there would be no such frame.
    clip.current_frame = 99.0f;
    // Forgets requests from the setup, so the list holds this render's alone: frame 1 and not the
    // clip's own frame 99.
    frames.requested.clear();
    EXPECT_EQ(render(&frames, 0, "ahead", &clip, 8, 8).at(4, 4).r, 2);
    EXPECT_EQ(frames.requested, std::vector<int>{1});

    // Without a media both a minus and a plus sampler read the input.
    test_effect& both = add_effect(std::make_unique<test_effect>(
        "both", "uniform sampler2D qel_tex_minus_1_qel; uniform sampler2D qel_tex_plus_1_qel;\n"
                "void main() { gl_FragColor = vec4(texture2D(qel_tex_minus_1_qel, gl_TexCoord[0].xy).r,\n"
                "    texture2D(qel_tex_plus_1_qel, gl_TexCoord[1].xy).g, 0.0, 1.0); }\n"));
    both.sampler("qel_tex_minus_1_qel", -1);
    both.sampler("qel_tex_plus_1_qel", 1);
    // One sampler feeds red and the other green, and the input differs in the two channels, so 200
    // and 100 show that both samplers read the same input texture.
    const rgba8 c = render(nullptr, input_texture(rgba8{200, 100, 0}), "both", &clip, 16, 16).at(8, 8);
    EXPECT_EQ(c.r, 200);
    EXPECT_EQ(c.g, 100);

    // A sampler the compiler removed fails the render: black.
    test_effect& unused = add_effect(std::make_unique<test_effect>(
        "unused", "uniform sampler2D qel_tex_plus_0_qel;\nvoid main() { gl_FragColor = vec4(1.0); }\n"));
    unused.sampler("qel_tex_plus_0_qel", 0);
    // The shader would draw white, 255, if it ran at all, so 0 can only mean that the render was
    // given up.
    EXPECT_EQ(render(nullptr, input_texture(rgba8{200, 100, 0}), "unused", &clip, 16, 16).at(8, 8).r, 0);
}

TEST_F(effect_manager, a_clip_renders_through_its_chain_and_movie_frames_stand_upright)
{
    // Top half red, bottom half blue (rows counted from the bottom).
    auto halves = [](int, int, int y) { return y >= 8 ? rgba8{255, 0, 0} : rgba8{0, 0, 255}; };
    // Both clips get the same pixels; only the media type differs. Row 12 is in the upper half, so
    // the plain clip shows red there and the movie, turned over while drawn, shows blue.
    qel_clip& plain = make_clip(&make_media(16, 16, 1, halves));
    qel_clip& movie = make_clip(&make_media(16, 16, 1, halves, media_type_ffmpeg));
    for (qel_clip* clip : {&plain, &movie}) {
        clip->prepare_frame();
    }
    const pixel_image a{16, 16, read_texture_image(plain.output_texture, GL_RGBA, 16, 16)};
    const pixel_image b{16, 16, read_texture_image(movie.output_texture, GL_RGBA, 16, 16)};
    EXPECT_EQ(a.at(8, 12).r, 255);
    EXPECT_EQ(b.at(8, 12).b, 255) << "movie frames lie upside down in their textures";

    test_effect& invert = add_effect(std::make_unique<test_effect>("invert", invert_source));
    invert.sampler("qel_tex_plus_0_qel", 0);
    // The inverting effect sits between two pass-throughs, so its result must be handed on along
    // the chain. Red in the upper half becomes (0, 255, 255).
    plain.effect_names = {"0-No-Effect", "invert", "0-No-Effect"};
    // Needed before preparing again: within one frame a second prepare_frame does nothing, and the
    // new chain would not be drawn.
    next_frame();
    plain.prepare_frame();
    const pixel_image inverted{16, 16, read_texture_image(plain.output_texture, GL_RGBA, 16, 16)};
    EXPECT_EQ(inverted.at(8, 12).r, 0);
    EXPECT_EQ(inverted.at(8, 12).g, 255);
    EXPECT_EQ(inverted.at(8, 12).b, 255);
    // Once per frame: a second call in the same frame renders nothing new.
    const int prepared = plain.prepared_count;
    plain.prepare_frame();
    EXPECT_EQ(plain.prepared_count, prepared);
}

// A still picture through an effect that reads it alone is copied once; later frames show the
// clip's own copy (which the frame end does not take back) until the picture changes. Whatever can
// change from frame to frame copies every frame.
TEST_F(effect_manager, a_still_picture_is_copied_once_while_nothing_changes)
{
    media.push_back(std::make_unique<still_media>(solid({255, 0, 0})));
    auto& picture = static_cast<still_media&>(*media.back());
    qel_clip& clip = make_clip(&picture);
    // A movie clip takes textures of the frame every frame, as the kept copy would be if it went
    // back with them.
    qel_clip& movie = make_clip(&make_media(16, 16, 1, solid({0, 255, 0})));
    // The movie is prepared after the clip and the clip's texture is read last. Had the kept copy
    // gone back to the pool, the movie could have drawn green over it, which is why the loop below
    // also checks that green is 0.
    auto frame = [&] {
        next_frame();
        clip.prepare_frame();
        movie.prepare_frame();
        return pixel_image{16, 16, read_texture_image(clip.output_texture, GL_RGBA, 16, 16)}.at(8, 8);
    };
    EXPECT_EQ(frame().r, 255);
    const GLuint kept = clip.output_texture;
    // The media notes each frame asked of it, so a count that stays put means that the picture was
    // not read again.
    size_t copies = picture.requested.size();
    for (int i = 0; i < 3; ++i) {
        const rgba8 c = frame();
        EXPECT_EQ(c.r, 255);
        EXPECT_EQ(c.g, 0);
    }
    EXPECT_EQ(picture.requested.size(), copies) << "neither uploaded nor copied again";
    EXPECT_EQ(clip.output_texture, kept);

    // The new version must bring exactly one more copy: the frame after it asks for nothing.
    picture.replace(solid({0, 0, 255}));
    EXPECT_EQ(frame().b, 255);
    EXPECT_EQ(picture.requested.size(), ++copies);
    EXPECT_EQ(frame().b, 255);
    EXPECT_EQ(picture.requested.size(), copies);

    const char* const with_level = "uniform sampler2D qel_tex_plus_0_qel; uniform float level;\n"
                                   "void main() { gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy) * level; }\n";
    const char* const with_clock = "uniform sampler2D qel_tex_plus_0_qel; uniform float ms;\n"
                                   "void main() { gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy) + vec4(fract(ms)); }\n";
    const char* const next_frame_source = "uniform sampler2D qel_tex_plus_1_qel;\n"
                                          "void main() { gl_FragColor = texture2D(qel_tex_plus_1_qel, gl_TexCoord[0].xy); }\n";
    test_effect& invert = add_effect(std::make_unique<test_effect>("invert", invert_source));
    invert.sampler("qel_tex_plus_0_qel", 0);
    // Puts an effect in place of the display effect by pointing the name at it. effects->effects
    // owns it, so erasing the name later brings the built-in one back while the object lives on
    // until clear_effects.
    auto display = [&](const char* source, const char* sampler, int offset) {
        auto effect = std::make_unique<test_effect>("0-No-Effect", source);
        effect->sampler(sampler, offset);
        test_effect& made = *effect;
        effects->effects.push_back(std::move(effect));
        effects->effects_by_name["0-No-Effect"] = &made;
        return &made;
    };
    // Each row brings in one reason for copying every frame; the loop sets everything back before
    // the next row.
    const struct {
        const char* what;
        std::function<void()> make;
    } changing[] = {
        {"a picture not loaded yet", [&] { picture.version = 0; }},
        {"an effect after the display effect", [&] { clip.effect_names = {"0-No-Effect", "invert"}; }},
        {"a display effect with a parameter",
         [&] { display(with_level, "qel_tex_plus_0_qel", 0)->param("level", param_widget_slider, 0.0, 1.0, 1.0); }},
        {"a display effect reading the clock",
         [&] { display(with_clock, "qel_tex_plus_0_qel", 0)->builtin_decls.push_back({"ms", builtin_millis}); }},
        {"a display effect reading another frame", [&] { display(next_frame_source, "qel_tex_plus_1_qel", 1); }},
    };
    for (const auto& c : changing) {
        SCOPED_TRACE(c.what);
        c.make();
        frame();
        frame();
        EXPECT_EQ(picture.requested.size(), copies + 2) << "copied every frame";
        // Undoes whatever the row changed: a version other than 0 counts as loaded, the chain is
        // the display effect alone, and without an entry of that name the built-in pass-through is
        // used.
        picture.version = 7;
        clip.effect_names = {"0-No-Effect"};
        effects->effects_by_name.erase("0-No-Effect");
        // Going back may itself cost a copy, so the count is taken after this frame and the next
        // one must leave it unchanged.
        frame();
        copies = picture.requested.size();
        EXPECT_EQ(frame().b, 255);
        EXPECT_EQ(picture.requested.size(), copies) << "kept again";
    }

    // Effects made afresh (the folder scanned again) may draw otherwise: one copy more.
    effects->clear_effects();
    EXPECT_EQ(frame().b, 255);
    EXPECT_EQ(picture.requested.size(), copies + 1);

    // The copy is the clip's own: it goes back to the pool with the clip.
    const GLuint last = clip.output_texture;
    clips.erase(clips.begin());
    const qel_texture_record* record = texture_pool().find(last);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, texture_kind_released);
}

TEST_F(effect_manager, the_settings_panel_s_effect_slots_set_the_clip_s_chain_which_saves_and_loads)
{
    test_effect& invert = add_effect(std::make_unique<test_effect>("invert", invert_source));
    invert.sampler("qel_tex_plus_0_qel", 0);
    // The slots' choices count from 1 in this order: 1.0 is no effect and 2.0 is "invert".
    effects->user_effect_names = {"0-No-Effect", "invert"};
    qel_clip& clip = make_clip(&make_media(16, 16, 1, solid({255, 0, 0})));
    auto centre = [&] {
        next_frame();
        clip.prepare_frame();
        return pixel_image{16, 16, read_texture_image(clip.output_texture, GL_RGBA, 16, 16)}.at(8, 8);
    };
    EXPECT_EQ(centre().r, 255);

    // The choice of slot 2 picks its second entry: the chain is slot 0, then every slot in use.
    auto* slot2 = dynamic_cast<qel_choice2*>(clip.get_effect(2).get());
    ASSERT_NE(slot2, nullptr);
    slot2->set_value(2.0f);
    EXPECT_EQ(clip.last_effect_index, 2);
    // Slot 1 is not in use and leaves no gap: the chain has two entries, not three.
    EXPECT_EQ(clip.effect_names, (std::vector<std::string>{"0-No-Effect", "invert"}));
    rgba8 c = centre();
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 255);

    // The chain saves and loads with the clip: the loaded clip's panel shows it and it renders.
    TiXmlElement parent("parent");
    // The clip is written as a "Clip" child of the parent element, and that child is what load_xml
    // takes.
    clip.save_xml(&parent);
    qel_clip& loaded = make_clip(nullptr);
    loaded.load_xml(parent.FirstChildElement("Clip"), registry->new_load_base());
    // The generated media has no file to open again.
    loaded.set_media(clip.get_media());
    EXPECT_EQ(loaded.effect_names, clip.effect_names);
    // The chain is saved without the empty slot, so "invert", chosen in slot 2, comes back in slot
    // 1.
    EXPECT_EQ(dynamic_cast<qel_choice2*>(loaded.get_effect(1).get())->get_text(), "invert");
    next_frame();
    loaded.prepare_frame();
    const pixel_image reloaded{16, 16, read_texture_image(loaded.output_texture, GL_RGBA, 16, 16)};
    EXPECT_EQ(reloaded.at(8, 8).g, 255);

    // Slot 0 stays in the chain even without an effect; back to none shows the picture again.
    slot2->set_value(1.0f);
    EXPECT_EQ(clip.effect_names, (std::vector<std::string>{"0-No-Effect"}));
    EXPECT_EQ(centre().r, 255);
    clips.clear();
}

TEST_F(effect_manager, an_effect_of_several_frames_takes_the_media_itself)
{
    frame_media& frames = make_media(8, 8, 10, [](int f, int, int) { return rgba8{static_cast<uint8_t>(20 * f), 0, 0}; });
    test_effect& blend = add_effect(std::make_unique<test_effect>(
        "trail", "uniform sampler2D qel_tex_plus_0_qel; uniform sampler2D qel_tex_plus_1_qel;\n"
                 "void main() { gl_FragColor = vec4(texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy).r,\n"
                 "    texture2D(qel_tex_plus_1_qel, gl_TexCoord[1].xy).r, 0.0, 1.0); }\n"));
    blend.sampler("qel_tex_plus_0_qel", 0);
    blend.sampler("qel_tex_plus_1_qel", 1);
    // The two samplers read different frames, so a single texture of the clip's frame is not
    // enough for this effect.
    EXPECT_TRUE(effects->needs_several_frames("trail"));
    qel_clip& clip = make_clip(&frames);
    clip.effect_names = {"trail"};
    // On ten frames 0.35 lands on frame 3: red is 20 * 3 = 60 and green, from the frame after it,
    // 20 * 4 = 80. Had both samplers been given the same texture, the two would be equal.
    clip.position.set_value(0.35f);
    clip.align_to_position_slider();
    clip.prepare_frame();
    const pixel_image image{8, 8, read_texture_image(clip.output_texture, GL_RGBA, 8, 8)};
    EXPECT_EQ(image.at(4, 4).r, 60);
    EXPECT_EQ(image.at(4, 4).g, 80);
}

TEST_F(effect_manager, addresses_of_effect_parameters_under_a_clip)
{
    test_effect& first = add_effect(std::make_unique<test_effect>("first", invert_source));
    first.param("a", param_widget_slider, 0.0, 1.0, 0.5);
    test_effect& second = add_effect(std::make_unique<test_effect>("second", invert_source));
    second.param("b", param_widget_slider, 0.0, 1.0, 0.5);
    // The second effect alone has two parameters, so an address ending in param/2 resolves only if
    // the right effect of the chain was picked.
    second.param("c", param_widget_slider, 0.0, 1.0, 0.5);
    qel_layer& layer = show(nullptr, 0);
    qel_clip& clip = *layer.get_clip().get();
    clip.effect_names = {"first", "second"};
    qel_widget* parameter = clip.get_effect_param_widget(1, 0).get();
    ASSERT_NE(parameter, nullptr);
    // Indices in the code count from 0 and addresses from 1: effect 1, parameter 0 is written
    // effect/2/param/1. Both ways of building the address must agree.
    EXPECT_EQ(tracks->osc_path_of_widget(&clip, parameter), "/qel/track/1/layer/1/clip/effect/2/param/1");
    EXPECT_EQ(build_widget_path(parameter), "/qel/track/1/layer/1/clip/effect/2/param/1");
    singleton_ref<qel_pathresolver> resolver;
    EXPECT_EQ(resolve_widget_path("/qel/track/1/layer/1/clip/effect/2/param/2").get(),
              clip.get_effect_param_widget(1, 1).get());
    // The chain has two effects, so a third one resolves to an empty pointer.
    EXPECT_EQ(resolve_widget_path("/qel/track/1/layer/1/clip/effect/3/param/1").get(), nullptr);
}

}  // namespace
