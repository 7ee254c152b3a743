// The SWF engine drawing under llvmpipe, checked on pixels read back: solid shapes at their
// coordinates, an odd-even hole without anti-aliasing, gradient end colours, lossless bitmaps,
// clip layers, curves with lines, sprites, and the frames of an ffmpeg-made MJPEG movie against
// ffmpeg's own decoding.
#include <GL/glew.h>

#include "media/swf/swf_instance.h"
#include "media/swf/swf_movie.h"
#include "media/swf/swf_renderer.h"
#include "tests/media/swf_test_files.h"
#include "tests/support/gl_test_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using rgb = std::array<int, 3>;

// An offscreen target of the stage's size, with or without a stencil buffer.
class target {
public:
    target(int width, int height, bool stencil) : width(width), height(height)
    {
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffersEXT(1, &framebuffer);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colour, 0);
        if (stencil) {
            glGenRenderbuffersEXT(1, &depth_stencil);
            glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth_stencil);
            glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, width, height);
            glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                         depth_stencil);
            glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                         depth_stencil);
        }
        EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    ~target()
    {
        glDeleteFramebuffersEXT(1, &framebuffer);
        glDeleteTextures(1, &colour);
        if (depth_stencil) {
            glDeleteRenderbuffersEXT(1, &depth_stencil);
        }
    }

    // Draws the instance and reads the picture back.
    void draw(swf_renderer& renderer, const swf_instance& instance)
    {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        renderer.set_viewport(0, 0, width, height);
        renderer.display(instance);
        pixels = read_framebuffer_pixels(0, 0, width, height, GL_RGBA);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }

    // Pixel (x, y) with y from the top of the stage.
    rgb at(int x, int y) const
    {
        const uint8_t* p = &pixels[(size_t(height - 1 - y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }

    int width;
    int height;
    std::vector<uint8_t> pixels;

private:
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth_stencil = 0;
};

void expect_colour(const rgb& actual, const rgb& expected, int tolerance, const std::string& where)
{
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
    }
}

class swf_render : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!swf_test_files::get().ok) {
            GTEST_SKIP() << swf_test_files::get().reason;
        }
    }

    static std::shared_ptr<const swf_movie_definition> load(const std::string& name)
    {
        std::string error;
        auto movie = load_swf_movie_file(swf_test_files::get().path(name), error);
        EXPECT_TRUE(movie) << name << ": " << error;
        return movie;
    }

    // Draws frame 0 of a movie into a target of the stage's size.
    static void draw(const std::string& name, target& out, uint32_t frame = 0)
    {
        const auto movie = load(name);
        ASSERT_TRUE(movie);
        swf_instance instance(movie);
        instance.goto_frame(frame);
        swf_renderer renderer;
        out.draw(renderer, instance);
    }
};

const rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};

TEST_F(swf_render, a_red_square_lands_on_its_pixels_with_the_top_of_the_movie_on_top)
{
    target out(64, 48, true);
    draw("square.swf", out);
    // The square covers pixels 8..23 in both directions; the white background the rest.
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            if (out.at(x, y) != (inside ? red : white)) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << out.at(x, y)[0] << " " << out.at(x, y)[1]
                              << " " << out.at(x, y)[2];
                return;
            }
        }
    }
}

TEST_F(swf_render, two_paths_of_one_fill_leave_an_odd_even_hole_without_blending)
{
    target out(48, 48, true);
    draw("hole.swf", out);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            const bool outer = x >= 8 && x < 40 && y >= 8 && y < 40;
            const bool hole = x >= 16 && x < 32 && y >= 16 && y < 32;
            const rgb expected = outer && !hole ? blue : white;
            if (out.at(x, y) != expected) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                return;
            }
        }
    }
}

TEST_F(swf_render, gradients_reach_their_end_colours)
{
    target out(64, 16, true);
    draw("gradient.swf", out, 0);
    // Linear, red at the left edge to blue at the right, halfway in the middle.
    expect_colour(out.at(0, 8), red, 6, "left");
    expect_colour(out.at(63, 8), blue, 6, "right");
    expect_colour(out.at(32, 8), {127, 0, 128}, 6, "middle");
    EXPECT_GT(out.at(16, 8)[0], out.at(48, 8)[0]);
    EXPECT_EQ(out.at(16, 1), out.at(16, 14)) << "the gradient runs along x only";

    draw("gradient.swf", out, 1);
    // Radial, white in the centre (32, 8) to black at 8 pixels and beyond (pad).
    for (int x : {32, 34, 36, 38, 39, 44, 60}) {
        const double distance = std::hypot(x + 0.5 - 32.0, 0.5);
        const int level = static_cast<int>(std::lround(255.0 * std::max(0.0, 1.0 - distance / 8.0)));
        expect_colour(out.at(x, 8), {level, level, level}, 6, "radial at x " + std::to_string(x));
    }
    expect_colour(out.at(2, 2), black, 0, "corner");
    const int left = out.at(28, 8)[0];
    const int right = out.at(35, 8)[0];  // pixel centres 3.5 pixels either side
    EXPECT_NEAR(left, right, 2) << "a radial gradient is symmetric";

    // Focal: the same circle, white where the focal point lies, halfway to the right edge.
    draw("gradient.swf", out, 2);
    EXPECT_GT(out.at(36, 8)[0], 200);
    EXPECT_GT(out.at(36, 8)[0], out.at(32, 8)[0] + 20);
    EXPECT_GT(out.at(32, 8)[0], out.at(28, 8)[0] + 20);
    expect_colour(out.at(44, 8), black, 0, "outside the circle");
    expect_colour(out.at(20, 8), black, 0, "outside the circle, left");
}

TEST_F(swf_render, lossless_bitmaps_fill_shapes_pixel_for_pixel)
{
    target out(48, 16, true);
    draw("bitmaps.swf", out);
    // Left: a 4 x 2 bitmap drawn 4 times larger, texel by texel.
    const rgb texels[2][4] = {{red, green, blue, white}, {black, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}}};
    for (int ty = 0; ty < 2; ++ty) {
        for (int tx = 0; tx < 4; ++tx) {
            for (int dy = 0; dy < 4; ++dy) {
                for (int dx = 0; dx < 4; ++dx) {
                    expect_colour(out.at(tx * 4 + dx, ty * 4 + dy), texels[ty][tx], 0,
                                  "texel " + std::to_string(tx) + "," + std::to_string(ty));
                }
            }
        }
    }
    // Below the bitmap's rows the clipped fill repeats its last row.
    for (int tx = 0; tx < 4; ++tx) {
        expect_colour(out.at(tx * 4 + 1, 13), texels[1][tx], 0, "clipped edge " + std::to_string(tx));
    }
    // Right: a colour-mapped 2 x 2 bitmap with alpha, 8 pixels a texel, over white.
    expect_colour(out.at(20, 4), red, 0, "opaque texel");
    expect_colour(out.at(28, 4), {127, 127, 255}, 2, "half transparent blue over white");
    expect_colour(out.at(20, 12), {127, 127, 255}, 2, "second row");
    expect_colour(out.at(28, 12), red, 0, "second row, opaque");
    // Far right: the same bitmap 4 pixels a texel, repeating every 8 pixels, not smoothed.
    const rgb tiles[2] = {red, {127, 127, 255}};
    for (int y = 0; y < 16; y += 3) {
        for (int x = 32; x < 48; x += 3) {
            const int tx = ((x - 32) / 4) % 2;
            const int ty = (y / 4) % 2;
            const std::string where = std::to_string(x) + "," + std::to_string(y);
            expect_colour(out.at(x, y), tiles[tx ^ ty], 2, "repeated at " + where);
        }
    }
}

TEST_F(swf_render, jpeg_bitmaps_with_shared_tables_and_with_alpha)
{
    // The picture is one colour, 0x3060C0; half transparent over white it becomes lighter.
    const rgb colour{0x30, 0x60, 0xC0};
    const rgb over_white{(0x30 + 255) / 2, (0x60 + 255) / 2, (0xC0 + 255) / 2};
    const struct {
        const char* name;
        rgb expected;
    } cases[] = {{"jpeg_tables.swf", colour}, {"jpeg3.swf", over_white}, {"jpeg4.swf", over_white}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target out(16, 16, true);
        draw(c.name, out);
        for (const auto& p : {std::array<int, 2>{1, 1}, {8, 8}, {14, 3}}) {
            expect_colour(out.at(p[0], p[1]), c.expected, 6, "pixel");
        }
    }
}

TEST_F(swf_render, clip_layers_mask_the_depths_they_cover_only)
{
    for (bool stencil : {true, false}) {
        SCOPED_TRACE(stencil ? "with stencil" : "without stencil");
        target out(32, 32, stencil);
        draw("mask.swf", out);
        expect_colour(out.at(16, 16), red, 0, "inside the mask");
        expect_colour(out.at(4, 4), green, 0, "above the clip depth");
        // Without a stencil buffer the masked object is drawn whole.
        expect_colour(out.at(28, 28), stencil ? black : red, 0, "outside the mask");
        expect_colour(out.at(4, 20), stencil ? black : red, 0, "outside the mask, left");
    }
}

TEST_F(swf_render, curves_are_smooth_and_lines_are_drawn_over_their_fill)
{
    target out(32, 32, true);
    draw("curves.swf", out);
    expect_colour(out.at(16, 16), red, 0, "centre");
    expect_colour(out.at(1, 1), white, 0, "corner");
    // The 2-pixel black line runs along the outline, 12 pixels from the centre.
    for (const auto& p : {std::array<int, 2>{27, 16}, {16, 27}, {4, 16}, {16, 4}}) {
        const rgb c = out.at(p[0], p[1]);
        EXPECT_LT(c[0] + c[1] + c[2], 120) << p[0] << "," << p[1];
    }
    // The filled disc: pixels whose centres lie well inside are red, well outside white.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double r = std::hypot(x + 0.5 - 16.0, y + 0.5 - 16.0);
            if (r < 9.0) {
                ASSERT_EQ(out.at(x, y), red) << x << "," << y;
            } else if (r > 15.0 && r < 16.0) {
                ASSERT_EQ(out.at(x, y), white) << x << "," << y;
            }
        }
    }
}

TEST_F(swf_render, a_sprite_shows_its_own_frame)
{
    const auto movie = load("sprite.swf");
    ASSERT_TRUE(movie);
    swf_instance instance(movie);
    swf_renderer renderer;
    target out(16, 16, true);
    const rgb expected[] = {red, green, blue, red};
    for (const rgb& colour : expected) {
        out.draw(renderer, instance);
        expect_colour(out.at(8, 8), colour, 0, "sprite frame");
        instance.advance(0.1);
    }
}

TEST_F(swf_render, ffmpeg_mjpeg_frames_match_ffmpegs_own_decoding)
{
    const auto movie = load("video.swf");
    ASSERT_TRUE(movie);
    swf_instance instance(movie);
    swf_renderer renderer;
    const int w = swf_test_files::video_width;
    const int h = swf_test_files::video_height;
    target out(w, h, true);
    // Backwards too, so the second pass finds every frame's own bitmap again.
    for (int frame : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3, 0}) {
        SCOPED_TRACE(frame);
        instance.goto_frame(uint32_t(frame));
        out.draw(renderer, instance);
        const uint8_t* reference = swf_test_files::get().video_frame(frame);
        double total = 0.0;
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const rgb ours = out.at(x, y);
                for (int c = 0; c < 3; ++c) {
                    const int difference = std::abs(ours[c] - reference[(size_t(y) * w + x) * 4 + c]);
                    total += difference;
                    worst = std::max(worst, difference);
                }
            }
        }
        // Two JPEG decoders differ by rounding and by how they interpolate the halved colour
        // planes at sharp colour edges, never by content (neighbouring frames differ by 10 on
        // average).
        EXPECT_LT(total / (w * h * 3), 3.0);
        EXPECT_LT(worst, 100);
    }
    // Ten frames of 160 x 120 stay well inside the texture budget: all are kept.
    EXPECT_EQ(renderer.bitmap_texture_count(), 10u);
}

}  // namespace
