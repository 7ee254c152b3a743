// The keystone navigator drawn on the test GL context at the size it has in the default window
// (155 x 105 pixels): its label lies clear of the row of buttons along its lower edge.
#include "keystone/qel_navigator.h"

#include "shell/frame_values.h"
#include "tests/support/gl_test_context.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The canvas is larger than the navigator on both axes, so a label that spills over the box still
// lands in pixels that are compared.
constexpr int navigator_canvas_w = 200;
constexpr int navigator_canvas_h = 120;
constexpr int navigator_w = 155;
constexpr int navigator_h = 105;

class navigator_drawing : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // A skip in the base class only returns from that method, so it has to be asked for here
        // before the first GL call; TearDown asks again for the same reason.
        if (IsSkipped()) {
            return;
        }
        // The drawing goes to a framebuffer of the test's own with a colour buffer only. Without a
        // depth buffer the depth test lets everything pass, so the order of drawing decides what
        // is seen.
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, navigator_canvas_w, navigator_canvas_h);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        canvas_width = navigator_canvas_w;
        canvas_height = navigator_canvas_h;
        registry = std::make_unique<qel_widgetregistry>();
        // This point lies outside the 155 x 105 navigator whichever edge y is counted from, so no
        // button is under the pointer in either picture.
        registry->pointer_reader = [] { return wxPoint(190, 115); };
        printer = std::make_unique<qel_gltext>();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // These go in the reverse order of their making, and before the base class's TearDown,
            // while the GL context is still there for whatever they release.
            printer.reset();
            registry.reset();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &fbo);
            glDeleteRenderbuffers(1, &colour);
        }
        gl_test::TearDown();
    }

    // The navigator at the lower left corner of the canvas (17 units across), read back.
    std::vector<uint8_t> draw(qel_navigator& navigator)
    {
        glViewport(0, 0, navigator_canvas_w, navigator_canvas_h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 17 units span 200 pixels and 10.2 units span 120, so a unit is the same length both ways
        // and one pixel is 0.085 units.
        glOrtho(0.0, 17.0, 0.0, 17.0 * navigator_canvas_h / navigator_canvas_w, -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float unit = 17.0f / navigator_canvas_w;
        // The box is in drawing units, about 13.2 x 8.9, and screen_rect gives the same area in
        // pixels; the two must agree.
        navigator.set_box(0.0f, 0.0f, navigator_w * unit, navigator_h * unit);
        navigator.screen_rect = qel_rect{0.0f, 0.0f, float(navigator_w), float(navigator_h)};
        navigator.draw();
        return read_framebuffer_pixels(0, 0, navigator_canvas_w, navigator_canvas_h, GL_RGBA);
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_gltext> printer;
    GLuint fbo = 0;
    GLuint colour = 0;
};

TEST_F(navigator_drawing, its_label_lies_clear_of_the_buttons_along_its_lower_edge)
{
    qel_navigator navigator;
    // Kept because the next picture needs an empty label and the one after it the real text. An
    // empty default would make both pictures equal and the test meaningless.
    const std::string label = navigator.get_label();
    ASSERT_FALSE(label.empty());
    navigator.set_label("");
    const std::vector<uint8_t> without = draw(navigator);
    navigator.set_label(label);
    const std::vector<uint8_t> with = draw(navigator);

    // Where the two pictures differ, the label lies.
    int label_pixels = 0;
    int under_buttons = 0;
    // The row is taken as six buttons that end at the navigator's right edge, so it starts six
    // button widths to the left of it. Row 0 of the pixels is the lowest, hence the test for small
    // y below.
    const int buttons_left = navigator_w - 6 * int(qel_navigator::button_pixels);
    for (int y = 0; y < navigator_canvas_h; ++y) {
        for (int x = 0; x < navigator_canvas_w; ++x) {
            const size_t i = (size_t(y) * navigator_canvas_w + x) * 4;
            // Alpha is left out, since a change there alone cannot be seen.
            if (with[i] != without[i] || with[i + 1] != without[i + 1] || with[i + 2] != without[i + 2]) {
                ++label_pixels;
                under_buttons += x >= buttons_left && y < int(qel_navigator::button_pixels) ? 1 : 0;
            }
        }
    }
    // Without this a label that is not drawn at all would pass the next check with 0 pixels under
    // the buttons.
    EXPECT_GT(label_pixels, 20) << "the label is drawn";
    EXPECT_EQ(under_buttons, 0) << "of " << label_pixels << " label pixels";
}

}  // namespace
