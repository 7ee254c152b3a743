// Sliders and scroll bars drawn into an offscreen context: the bar and the thumb land where their
// values put them, and drawing leaves the GL attributes and the colour record as it found them.
#include <GL/glew.h>

#include "shell/gl_state.h"
#include "tests/support/gl_test_context.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int size = 64;

using rgb = std::array<int, 3>;

rgb pixel(int x, int y)
{
    const std::vector<uint8_t> p = read_framebuffer_pixels(x, y, 1, 1, GL_RGBA);
    return rgb{p[0], p[1], p[2]};
}

bool close_to(const rgb& a, const rgb& b)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 3) {
            return false;
        }
    }
    return true;
}

// What a widget's draw must not change.
struct gl_attributes {
    std::array<GLboolean, 6> enabled{};
    GLfloat line_width = 0.0f;
    std::array<GLfloat, 16> modelview{};
    GLint matrix_mode = 0;
    rgba_color colour_record{0, 0, 0, 0};

    static gl_attributes read()
    {
        gl_attributes a;
        const GLenum caps[] = {GL_DEPTH_TEST, GL_LINE_SMOOTH, GL_BLEND, GL_SCISSOR_TEST, GL_TEXTURE_2D, GL_LINE_STIPPLE};
        for (size_t i = 0; i < a.enabled.size(); ++i) {
            a.enabled[i] = glIsEnabled(caps[i]);
        }
        glGetFloatv(GL_LINE_WIDTH, &a.line_width);
        glGetFloatv(GL_MODELVIEW_MATRIX, a.modelview.data());
        glGetIntegerv(GL_MATRIX_MODE, &a.matrix_mode);
        a.colour_record = glcolor::current();
        return a;
    }
    bool operator==(const gl_attributes& o) const
    {
        return enabled == o.enabled && line_width == o.line_width && modelview == o.modelview &&
               matrix_mode == o.matrix_mode && colour_record.r == o.colour_record.r &&
               colour_record.g == o.colour_record.g && colour_record.b == o.colour_record.b &&
               colour_record.a == o.colour_record.a;
    }
};

class slider_draw_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        // An offscreen target of our own: the context's pbuffer is not read back reliably.
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, size, size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -10.0, 10.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        if (framebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &texture);
        }
        gl_test::TearDown();
    }

    GLuint texture = 0;
    GLuint framebuffer = 0;

    // Draws with the given caller colour and checks that the attributes come back unchanged.
    void draw(qel_widget& w, const rgba_color& caller)
    {
        glcolor::set_color(caller);
        const gl_attributes before = gl_attributes::read();
        w.draw();
        EXPECT_TRUE(gl_attributes::read() == before) << "type " << w.type_id();
        glFinish();
    }
};

TEST_F(slider_draw_test, horizontal_and_vertical_bars_end_at_the_value)
{
    qel_slider s;
    s.horizontal = 1;
    s.set_box(0.0f, 0.0f, 1.0f, 1.0f);
    s.set_value(0.25f);
    draw(s, rgba_color(0.0, 0.0, 0.6, 1.0));
    const rgb orange{255, 161, 0};
    const rgb background{51, 51, 204};  // the caller's colour, lighter while highlighted
    EXPECT_TRUE(close_to(pixel(8, 32), orange)) << pixel(8, 32)[0] << "," << pixel(8, 32)[1];
    EXPECT_TRUE(close_to(pixel(48, 32), background)) << pixel(48, 32)[0] << "," << pixel(48, 32)[2];

    glClear(GL_COLOR_BUFFER_BIT);
    s.horizontal = 0;
    s.set_value(0.75f);
    draw(s, rgba_color(0.0, 0.0, 0.6, 1.0));
    EXPECT_TRUE(close_to(pixel(32, 40), orange));
    EXPECT_TRUE(close_to(pixel(32, 56), background));
}

TEST_F(slider_draw_test, scroll_bar_thumb_covers_its_share_of_the_track)
{
    qel_scrollbar bar;
    bar.set_box(0.0f, 0.0f, 0.25f, 1.0f);
    bar.set_page_ratio(1, 2);
    bar.set_value(0.0f);
    bar.screen_rect = qel_rect{100, 100, 110, 110};  // away from the pointer
    draw(bar, rgba_color(0.6, 0.6, 0.6, 1.0));
    const rgb track{153, 153, 153};
    const rgb thumb{107, 107, 107};  // 0.7 of the track's colour
    EXPECT_TRUE(close_to(pixel(8, 16), thumb)) << pixel(8, 16)[0];
    EXPECT_TRUE(close_to(pixel(8, 45), track)) << pixel(8, 45)[0];

    // At the top end the thumb sits in the upper half.
    glClear(GL_COLOR_BUFFER_BIT);
    bar.set_value(1.0f);
    draw(bar, rgba_color(0.6, 0.6, 0.6, 1.0));
    EXPECT_TRUE(close_to(pixel(8, 45), thumb)) << pixel(8, 45)[0];
    EXPECT_TRUE(close_to(pixel(8, 16), track)) << pixel(8, 16)[0];

    // Without a page ratio a marker line is drawn instead of a thumb.
    qel_scrollbar plain;
    plain.set_box(0.0f, 0.0f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw(plain, rgba_color(0.6, 0.6, 0.6, 1.0));
}

TEST_F(slider_draw_test, extended_slider_draws_its_parts_and_restores_the_state)
{
    qel_widgetregistry registry;
    qel_slider_ext s;
    s.set_text("Level");
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(0.05f, 1.0f, 1.0f);  // 20 units across
    s.set_value(1.0f);
    draw(s, rgba_color(0.1, 0.1, 0.1, 1.0));
    // The label on the left in grey, the full bar right of it in orange.
    EXPECT_TRUE(close_to(pixel(6, 32), rgb{89, 89, 89})) << pixel(6, 32)[0];
    EXPECT_TRUE(close_to(pixel(38, 32), rgb{255, 161, 0})) << pixel(38, 32)[0] << "," << pixel(38, 32)[1];
}

}  // namespace
