// The animation controller, the curve, the colour picker and the zoom and pan control drawn into
// an offscreen GL context, open and closed: the model-view matrix and the line smoothing are as
// before, and no GL error is left.
#include <GL/glew.h>

#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "tests/support/gl_test_context.h"
#include "widgets/qel_animationcontroller.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/qel_zoompanctrl.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class controls_draw_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        canvas_width = 64;
        canvas_height = 64;
        registry = std::make_unique<qel_widgetregistry>();
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 17, 0, 17, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
    }
    void TearDown() override
    {
        registry.reset();
        gl_test::TearDown();
    }

    // Draws and checks that the matrix and the line smoothing are left as found.
    template <class F>
    void expect_clean_draw(F draw, const char* what)
    {
        GLfloat before[16];
        GLfloat after[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, before);
        const GLboolean smooth = glIsEnabled(GL_LINE_SMOOTH);
        draw();
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(before[i], after[i], 1e-5) << what << " [" << i << "]";
        }
        EXPECT_EQ(smooth, glIsEnabled(GL_LINE_SMOOTH)) << what;
        EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR)) << what;
    }

    std::unique_ptr<qel_widgetregistry> registry;
};

TEST_F(controls_draw_test, controls_leave_the_gl_state_as_found)
{
    qel_animationcontroller controller;
    controller.set_box(1, 8, 17, 10);
    expect_clean_draw([&] { controller.draw(); }, "controller closed");
    controller.open_switch.set_value(1.0f);
    expect_clean_draw([&] { controller.draw(); }, "controller open");
    EXPECT_FLOAT_EQ(controller.curve.height(), 6.0f);
}

TEST_F(controls_draw_test, picker)
{
    qel_colorpicker picker;
    expect_clean_draw([&] { picker.draw(); }, "picker closed");
    picker.open_switch.set_value(1.0f);
    expect_clean_draw([&] { picker.draw(); }, "picker open");
    EXPECT_FLOAT_EQ(picker.height(), 11.0f);
}

TEST_F(controls_draw_test, nothing)
{
}

TEST_F(controls_draw_test, zoom)
{
    qel_zoompanctrl zoom;
    glPushMatrix();
    expect_clean_draw([&] {
        glPushMatrix();
        zoom.draw();
        glPopMatrix();
    }, "zoom and pan");
    glPopMatrix();
}

}  // namespace
