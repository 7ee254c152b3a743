// Panels and list choices with GL: the scissor state around a panel's content, and the open
// list of a list choice, which is not drawn with a single row and otherwise follows the scroll bar.
#include "widgets/qel_choice2.h"
#include "widgets/qel_panel.h"

#include "shell/frame_values.h"
#include "tests/support/gl_test_context.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class panel_gl_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Drawing goes to a framebuffer object: the offscreen context's own buffer cannot be shown.
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 200, 100);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glViewport(0, 0, 200, 100);
        canvas_width = 200;
        canvas_height = 100;
        registry = std::make_unique<qel_widgetregistry>();
        registry->pointer_reader = [] { return wxPoint(0, 0); };
    }
    void TearDown() override
    {
        registry.reset();
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &colour);
        gl_test::TearDown();
    }

    std::unique_ptr<qel_widgetregistry> registry;
    GLuint fbo = 0;
    GLuint colour = 0;
};

TEST_F(panel_gl_test, restoring_the_clip_puts_the_scissor_test_back_as_it_was)
{
    qel_panel panel;
    panel.screen_rect = qel_rect{10.0f, 20.0f, 110.0f, 70.0f};
    glDisable(GL_SCISSOR_TEST);
    EXPECT_TRUE(panel.begin_clip());
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 11);
    EXPECT_EQ(box[1], 21);
    EXPECT_EQ(box[2], 93);
    EXPECT_EQ(box[3], 49);
    panel.restore_clip();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 30, 40);
    panel.screen_rect = qel_rect{};
    panel.begin_clip();
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 0) << "an empty screen rectangle clips everything, without a GL error";
    panel.restore_clip();
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[1], 2);
    EXPECT_EQ(box[2], 30);
    EXPECT_EQ(box[3], 40);
}

TEST_F(panel_gl_test, inside_a_clipped_area_the_content_stays_inside_it_and_scrolls_when_too_high)
{
    qel_panel panel;
    panel.screen_rect = qel_rect{10.0f, 20.0f, 110.0f, 70.0f};
    // A tab of 0..60 x 0..50 clips the panel's upper right part away.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 60, 50);
    panel.begin_clip();
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 11);
    EXPECT_EQ(box[1], 21);
    EXPECT_EQ(box[2], 49) << "cut at the tab's right edge";
    EXPECT_EQ(box[3], 29) << "cut at the tab's upper edge";
    panel.restore_clip();
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 60);

    // Content of 10 in a view of 4: the bar shows, its thumb the share; scrolled to the end the
    // content moves up by the 6 that do not fit.
    EXPECT_FLOAT_EQ(panel.scroll_offset(10.0f, 4.0f), 0.0f) << "at the top";
    EXPECT_TRUE(panel.scrollbar_shown);
    EXPECT_NEAR(panel.scrollbar.thumb_ratio, 0.4f, 1e-4f);
    panel.scrollbar.set_value(0.0f);
    EXPECT_FLOAT_EQ(panel.scroll_offset(10.0f, 4.0f), 6.0f);
    // Everything fits: no bar, no offset, wherever the bar was.
    EXPECT_FLOAT_EQ(panel.scroll_offset(3.0f, 4.0f), 0.0f);
    EXPECT_FALSE(panel.scrollbar_shown);
}

TEST_F(panel_gl_test, an_open_list_choice_with_one_row_draws_no_list)
{
    wxArrayString list;
    for (const char* text : {"a", "b", "c"}) {
        list.Add(text);
    }
    qel_choice2 choice;
    choice.set_elements(&list);
    choice.set_visible_rows(1);
    choice.expanded = 1;
    choice.list_rect = qel_rect{1.0f, 2.0f, 3.0f, 4.0f};
    choice.draw();
    EXPECT_FLOAT_EQ(choice.list_rect.x1, 1.0f) << "the list was not laid out";

    for (const char* text : {"d", "e", "f", "g", "h", "i", "j"}) {
        list.Add(text);
    }
    choice.set_visible_rows(3);
    choice.expanded = 1;
    choice.scrollbar.set_value(0.5f);
    choice.draw();
    EXPECT_FLOAT_EQ(choice.scroll_position, 5.0f) << "the rows follow the scroll bar";
    EXPECT_EQ(choice.row(0)->get_text(), "f");
    EXPECT_EQ(choice.row(2)->get_text(), "h");
}

}  // namespace
