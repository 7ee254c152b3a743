// Read-back of output rectangles on the test GL context: the direct read (up to 64 x 64 pixels)
// and the pack-buffer read (above) deliver the same bytes of a known picture, in rgba and packed
// mode; the grabber takes its rectangle from its pivots and translation, and the grab size
// dialog's fields give the sizes the operator means.
#include "keystone/qel_framebuffer_grabber.h"
#include "keystone/qel_keystone2grabber.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/output_size.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int side = 128;

// Every texel a colour of its own; rows from the bottom.
const uint8_t* texel(const std::vector<uint8_t>& picture, int x, int y)
{
    return &picture[(size_t(y) * side + size_t(x)) * 4];
}

std::vector<uint8_t> make_picture()
{
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* p = &rgba[(size_t(y) * side + size_t(x)) * 4];
            p[0] = uint8_t(x * 2);
            p[1] = uint8_t(y * 2 + 1);
            p[2] = uint8_t((x * 7 + y * 13) & 255);
            p[3] = uint8_t(255 - ((x + y) & 63));
        }
    }
    return rgba;
}

class grabber_gl : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        picture = make_picture();
        texture = make_rgba_texture(side, side, picture.data());
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            glDisable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDeleteTextures(1, &texture);
        }
        gl_test::TearDown();
    }

    // The bytes a grab of w x h texels from (x0, y0) should give, rows from y0 up.
    std::vector<uint8_t> expected(int x0, int y0, int w, int h, bool rgba) const
    {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = texel(picture, x0 + x, y0 + y);
                bytes.insert(bytes.end(), p, p + (rgba ? 4 : 3));
            }
        }
        return bytes;
    }

    std::vector<uint8_t> picture;
    GLuint texture = 0;
};

}  // namespace

TEST_F(grabber_gl, direct_and_pack_buffer_reads_deliver_the_pictures_bytes_in_both_modes)
{
    struct grab_case {
        int w, h;
        bool rgba;
        bool large;
    };
    const grab_case cases[] = {
        {64, 64, true, false}, {64, 65, true, true}, {64, 64, false, false},
        {64, 65, false, true}, {3, 1, false, false}, {3, 1, true, false},
        {100, 70, false, true},  // rows whose packed bytes do not end on a pixel boundary
    };
    constexpr int x0 = 8;
    constexpr int y0 = 4;
    GLint viewport_before[4] = {};
    glViewport(1, 2, 30, 40);
    glGetIntegerv(GL_VIEWPORT, viewport_before);
    for (const grab_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.rgba ? " rgba" : " packed"));
        qel_framebuffer_grabber grabber;
        grabber.rgba_mode = c.rgba;
        grabber.set_size(c.w, c.h);
        EXPECT_EQ(grabber.is_large(), c.large);
        grabber.grab(double(x0) / side, double(y0) / side, double(x0 + c.w) / side, double(y0 + c.h) / side);
        const std::vector<uint8_t> want = expected(x0, y0, c.w, c.h, c.rgba);
        // Room for 4 bytes a pixel and a guard after it; a small packed grab writes 3 a pixel only.
        std::vector<uint8_t> got(size_t(c.w) * c.h * 4 + 16, 0xA5);
        grabber.copy_out(got.data());
        const size_t written = !c.rgba && !c.large ? want.size() : size_t(c.w) * c.h * 4;
        EXPECT_EQ(size_t(grabber.output_bytes()), written);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(want.size())), want);
        for (size_t i = written; i < got.size(); ++i) {
            ASSERT_EQ(got[i], 0xA5) << "written past the grab at byte " << i;
        }
        EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR));
    }
    // The caller's viewport and framebuffer are as they were.
    GLint viewport_after[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport_after);
    EXPECT_EQ(std::vector<GLint>(viewport_after, viewport_after + 4), std::vector<GLint>(viewport_before, viewport_before + 4));
    GLint bound = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(grabber_gl, a_grabber_without_size_grabs_nothing_and_a_mirrored_rectangle_reverses_the_rows)
{
    qel_framebuffer_grabber grabber;
    std::vector<uint8_t> got(64, 0xA5);
    grabber.grab(0.0, 0.0, 1.0, 1.0);
    grabber.copy_out(got.data());
    EXPECT_EQ(got, std::vector<uint8_t>(64, 0xA5));
    grabber.set_size(2, 3);
    grabber.set_size(0, 3);
    grabber.grab(0.0, 0.0, 1.0, 1.0);
    grabber.copy_out(got.data());
    EXPECT_EQ(got, std::vector<uint8_t>(64, 0xA5));

    // t1 above t2: the first row delivered is the upper one.
    grabber.rgba_mode = false;
    grabber.set_size(2, 3);
    grabber.grab(10.0 / side, 23.0 / side, 12.0 / side, 20.0 / side);
    grabber.copy_out(got.data());
    std::vector<uint8_t> want;
    for (int y : {22, 21, 20}) {
        const std::vector<uint8_t> row = expected(10, y, 2, 1, false);
        want.insert(want.end(), row.begin(), row.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 18), want);
}

TEST_F(grabber_gl, the_grabber_reads_the_rectangle_between_its_handles)
{
    temp_folder folder("grabber_gl_test");
    qel_widgetregistry registry;
    registry.control_reader = [] { return false; };
    registry.pointer_reader = [] { return wxPoint(0, 0); };
    const auto grabber = std::make_unique<qel_keystone2grabber>();
    EXPECT_EQ(grabber->kind, 7);
    EXPECT_EQ(grabber->pivots.size(), 4u);
    int w = -1;
    int h = -1;
    grabber->get_grab_size(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    double mu = 1.0;
    double mv = 1.0;
    get_render_maxuv(mu, mv);
    // p1 holds the left and top edges, p2 the right and bottom ones; the editor keeps p0 and p3
    // in line with them.
    grabber->x = 0.25f;
    grabber->y = 0.5f;
    grabber->pivots[1]->x = -0.125f;
    grabber->pivots[1]->y = 0.125f;
    grabber->pivots[2]->x = 0.125f;
    grabber->pivots[2]->y = -0.0625f;
    grabber->draw();
    grabber->set_grab_size(4, 2);
    grabber->before_draw_and_render();
    EXPECT_DOUBLE_EQ(grabber->s1, double(float(0.125 * mu)));
    EXPECT_DOUBLE_EQ(grabber->t1, double(float(0.4375 * mv)));
    EXPECT_DOUBLE_EQ(grabber->s2, double(float(0.375 * mu)));
    EXPECT_DOUBLE_EQ(grabber->t2, double(float(0.625 * mv)));
    double u = 0.0;
    double v = 0.0;
    grabber->get_texture_extent(u, v);
    EXPECT_DOUBLE_EQ(u, 1.0);
    EXPECT_DOUBLE_EQ(v, 1.0);
    grabber->set_grab_size(3, 5);
    grabber->get_texture_extent(u, v);
    EXPECT_DOUBLE_EQ(u, 0.75);
    EXPECT_DOUBLE_EQ(v, 0.625);

    // A rectangle on texel edges reads those texels.
    grabber->set_grab_size(4, 2);
    grabber->x = 0.0f;
    grabber->y = 0.0f;
    grabber->pivots[1]->x = float(16.0 / side / mu);
    grabber->pivots[1]->y = float(10.0 / side / mv);
    grabber->pivots[2]->x = float(20.0 / side / mu);
    grabber->pivots[2]->y = float(8.0 / side / mv);
    grabber->draw();
    grabber->before_draw_and_render();
    std::vector<uint8_t> got(4 * 2 * 4);
    grabber->copy_grabbed_pixels(got.data());
    EXPECT_EQ(got, expected(16, 8, 4, 2, true));
    EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR));
}

TEST(grab_size_fields, sizes_are_cut_to_the_render_size_and_a_zero_side_stops_grabbing)
{
    struct field_case {
        int width_field, height_field, width, height;
    };
    const field_case cases[] = {
        {16, 8, 16, 8}, {5000, 8, 1920, 8}, {16, 5000, 16, 1080}, {0, 8, 0, 0}, {16, 0, 0, 0}, {-3, 8, 0, 0},
    };
    for (const field_case& c : cases) {
        int w = -1;
        int h = -1;
        grab_size_from_fields(c.width_field, c.height_field, 1920, 1080, w, h);
        EXPECT_EQ(w, c.width) << c.width_field << " x " << c.height_field;
        EXPECT_EQ(h, c.height) << c.width_field << " x " << c.height_field;
    }
}
