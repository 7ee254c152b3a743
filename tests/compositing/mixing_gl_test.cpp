// Tracks mix their layers on the test GL context at a render size of 320 x 240: blend arithmetic,
// placement of a layer's picture, layers without a picture, and mixing programs that fail.
#include "tests/compositing/compositing_scene.h"

#include "media/qel_cached_pic.h"


#include <cmath>
#include <vector>

namespace {

void expect_near(rgba8 got, double r, double g, double b, const std::string& what)
{
    EXPECT_NEAR(got.r, r, 1.0) << what;
    EXPECT_NEAR(got.g, g, 1.0) << what;
    EXPECT_NEAR(got.b, b, 1.0) << what;
}

// The lit pixels' bounding box: x1, y1, x2, y2 (inclusive); all -1 when nothing is lit.
std::array<int, 4> lit_box(const pixel_image& image)
{
    std::array<int, 4> box{-1, -1, -1, -1};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!image.lit(x, y)) {
                continue;
            }
            if (box[0] < 0) {
                box = {x, y, x, y};
            }
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
    }
    return box;
}

class mixing : public compositing_scene {
protected:
    // Which of the next frames tell the main window that a picture may have moved.
    std::vector<bool> moving_frames(int frames)
    {
        std::vector<bool> moving;
        for (int i = 0; i < frames; ++i) {
            next_frame();
            mix();
            moving.push_back(moving_picture_frame.load() == drawn_frame_count.load());
        }
        return moving;
    }
};

TEST_F(mixing, red_and_blue_pictures_at_half_opacity_mix_to_purple)
{
    std::vector<std::unique_ptr<qel_cached_pic>> pictures;
    for (rgba8 c : {rgba8{255, 0, 0}, rgba8{0, 0, 255}}) {
        const std::string path = write_picture(folder->path() + "/" + std::to_string(c.r) + ".png", 320, 240, c);
        pictures.push_back(std::make_unique<qel_cached_pic>());
        ASSERT_TRUE(pictures.back()->open(path)) << pictures.back()->error_text;
        pictures.back()->wait_for_loader();
    }
    show(pictures[0].get(), 0);
    qel_layer& blue = show(pictures[1].get(), 1);
    blue.opacity.set_value(0.5f);
    // A picture's pixels reach its texture at its first upload: it shows from the second frame on.
    mix();
    next_frame();
    pixel_image image = mix();
    for (auto [x, y] : {std::pair{160, 120}, std::pair{0, 0}, std::pair{319, 239}}) {
        expect_near(image.at(x, y), 128, 0, 128, "pixel " + std::to_string(x) + "," + std::to_string(y));
    }
    clips.clear();
}

TEST_F(mixing, blend_modes_give_their_formulas)
{
    const rgba8 below{102, 153, 51};
    const rgba8 above{128, 64, 204};
    show(&make_media(32, 32, 1, solid(below)), 0);
    qel_layer& top = show(&make_media(32, 32, 1, solid(above)), 1);
    struct formula {
        const char* mode;
        std::function<double(double, double)> f;
    };
    const formula formulas[] = {
        {"Normal", [](double, double l) { return l; }},
        {"Add", [](double b, double l) { return std::min(b + l, 1.0); }},
        {"Multiply", [](double b, double l) { return b * l; }},
        {"Screen", [](double b, double l) { return 1.0 - (1.0 - b) * (1.0 - l); }},
        {"Subtract", [](double b, double l) { return std::max(b - l, 0.0); }},
        {"Difference", [](double b, double l) { return std::fabs(b - l); }},
    };
    for (const formula& mode : formulas) {
        select_blend(top, mode.mode);
        next_frame();
        const rgba8 got = mix().at(160, 120);
        auto value = [&](uint8_t b, uint8_t l) { return 255.0 * mode.f(b / 255.0, l / 255.0); };
        expect_near(got, value(below.r, above.r), value(below.g, above.g), value(below.b, above.b), mode.mode);
    }
}

TEST_F(mixing, a_picture_shown_one_to_one_covers_its_own_pixels_centred)
{
    qel_layer& layer = show(&make_media(64, 64, 1, solid(rgba8{255, 255, 255})), 0);
    layer.scale_mode_choice.select(scale_mode_one_to_one);
    // Centred: (320 - 64) / 2 = 128 and (240 - 64) / 2 = 88.
    EXPECT_EQ(lit_box(mix()), (std::array<int, 4>{128, 88, 191, 151}));

    // Zoom 2 (Scale 0.4): 128 x 128 around the same centre.
    layer.scale.set_value(0.4f);
    next_frame();
    EXPECT_EQ(lit_box(mix()), (std::array<int, 4>{96, 56, 223, 183}));

    // Offsets move the picture: TranslationX 0.5 - 0.125 is an offset of -0.25 in texture units
    // (a 512-pixel texture row), which moves it 128 pixels right.
    layer.scale.set_value(0.2f);
    layer.translation_x.set_value(0.375f);
    next_frame();
    EXPECT_EQ(lit_box(mix()), (std::array<int, 4>{256, 88, 319, 151}));
}

TEST_F(mixing, rotation_by_ninety_degrees_turns_the_picture_a_quarter_clockwise)
{
    // Quadrants of the picture: top left red, top right green, bottom left blue, bottom right white.
    auto quadrants = [](int, int x, int y) {
        const bool right = x >= 32;
        const bool top = y >= 32;
        if (top) {
            return right ? rgba8{0, 255, 0} : rgba8{255, 0, 0};
        }
        return right ? rgba8{255, 255, 255} : rgba8{0, 0, 255};
    };
    qel_layer& layer = show(&make_media(64, 64, 1, quadrants), 0);
    layer.scale_mode_choice.select(scale_mode_one_to_one);
    // Rotation 0.75 is +90 degrees applied to the texture coordinates: the screen point up and
    // right of the centre reads the texture up and left of it, so each corner moves one corner on
    // clockwise.
    layer.rotation.set_value(0.75f);
    const pixel_image image = mix();
    expect_near(image.at(176, 136), 255, 0, 0, "top right shows the top left");
    expect_near(image.at(176, 104), 0, 255, 0, "bottom right shows the top right");
    expect_near(image.at(144, 104), 255, 255, 255, "bottom left shows the bottom right");
    expect_near(image.at(144, 136), 0, 0, 255, "top left shows the bottom left");
    EXPECT_EQ(lit_box(image), (std::array<int, 4>{128, 88, 191, 151}));
}

TEST_F(mixing, a_layer_without_a_picture_mixes_as_black_at_no_opacity)
{
    // A mode that ignores the opacity shows what the unit holds.
    tracks->layer_mode_templates.push_back("c = BUFCOL+LAYCOL;");
    tracks->layer_mode_names.push_back("Raw");
    show(&make_media(16, 16, 1, solid(rgba8{64, 64, 64})), 0);
    qel_layer& empty = *tracks->add_clip_as_layer(0, 1, qel_ptr<qel_clip>()).get();
    select_blend(empty, "Raw");

    // Whatever a unit held before must not show: a red texture left on unit 1.
    frame_media& red = make_media(16, 16, 1, solid(rgba8{255, 0, 0}));
    int stale = 0;
    red.upload_frame(stale, qel_ptr<qel_media_clip>(), 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(stale));
    glActiveTexture(GL_TEXTURE0);

    expect_near(mix().at(160, 120), 64, 64, 64, "the empty layer adds nothing");
}

TEST_F(mixing, a_mode_that_does_not_compile_is_reported_once_and_the_last_program_mixes_on)
{
    tracks->layer_mode_templates.push_back("c = BUFCOL +* LAYCOL;");
    tracks->layer_mode_names.push_back("Broken");
    show(&make_media(16, 16, 1, solid(rgba8{255, 0, 0})), 0);
    expect_near(mix().at(160, 120), 255, 0, 0, "first program");
    const GLuint good = track(0).program;

    qel_layer& broken = show(&make_media(16, 16, 1, solid(rgba8{0, 0, 255})), 1);
    select_blend(broken, "Broken");
    next_frame();
    expect_near(mix().at(160, 120), 255, 0, 0, "the last program that linked");
    EXPECT_EQ(track(0).program, good);
    ASSERT_EQ(errors().size(), 1u);
    const std::string report = errors()[0];
    EXPECT_NE(report.find("Shader Load Error:"), std::string::npos) << report;
    // The log names the line of the broken statement, which the report quotes.
    EXPECT_NE(report.find(")\t\t\tc = c +* texture2D(L1,gl_TexCoord[1].xy);"), std::string::npos) << report;

    // Built again from the same source: no second report.
    tracks->mark_track_changed(tracks->get_track(0));
    next_frame();
    mix();
    EXPECT_EQ(errors().size(), 1u);

    // A track whose very first program fails mixes with the built-in Normal blend.
    qel_layer& alone = show(&make_media(16, 16, 1, solid(rgba8{0, 255, 0})), 0, 1);
    select_blend(alone, "Broken");
    next_frame();
    expect_near(mix(1).at(160, 120), 0, 255, 0, "built-in Normal");
    EXPECT_NE(track(1).program, 0u);
}

TEST_F(mixing, a_track_without_layers_mixes_opaque_black)
{
    const pixel_image image = mix();
    const rgba8 c = image.at(10, 10);
    EXPECT_EQ(c.r + c.g + c.b, 0);
    EXPECT_EQ(c.a, 255);
    EXPECT_TRUE(errors().empty());
}

// The main window draws its interface every frame only while a picture on it can change: a movie
// always, a loaded still picture without effects for the few frames after it came.
TEST_F(mixing, movies_count_as_moving_and_still_pictures_only_once_they_came)
{
    const std::string path = write_picture(folder->path() + "/still.png", 32, 24, rgba8{255, 0, 0});
    qel_cached_pic still;
    ASSERT_TRUE(still.open(path)) << still.error_text;
    still.wait_for_loader();
    show(&still, 0);
    EXPECT_EQ(moving_frames(6), (std::vector<bool>{true, true, true, false, false, false})) << "still alone";
    show(&make_media(8, 8, 10, solid(rgba8{0, 0, 255})), 1);
    EXPECT_EQ(moving_frames(3), std::vector<bool>(3, true)) << "with a movie";
    clips.clear();
}

}  // namespace
