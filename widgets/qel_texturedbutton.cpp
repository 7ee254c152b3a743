/*
 * Paints a button's box, its outline and a textured quad on top; the two public functions differ
 * only in whether they bind the texture first.
 */
#include <GL/glew.h>

#include "widgets/qel_texturedbutton.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"

namespace {

constexpr float inset = 0.1f;

void draw_textured_face(bool bind, GLuint texture, float u, float v, qel_button& button)
{
    // Qualified because the draw of a qel_texturedbutton is empty.
    button.qel_widget::draw();
    // White also leaves the picture's colours unchanged where the texture is modulated by the
    // current colour.
    glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    button.draw_box_outline();
    depth_offset depth;
    advance_depth_offset(depth);
    glEnable(GL_TEXTURE_2D);
    if (bind) {
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(button.x1 + inset, button.y1 + inset);
    glTexCoord2f(0.0f, v);
    glVertex2f(button.x1 + inset, button.y2 - inset);
    // A 48 x 32 picture in a 64 x 64 texture needs u = 0.75 and v = 0.5.
    glTexCoord2f(u, v);
    glVertex2f(button.x2 - inset, button.y2 - inset);
    glTexCoord2f(u, 0.0f);
    glVertex2f(button.x2 - inset, button.y1 + inset);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    rewind_depth_offset(depth);
}

}  // namespace

void draw_textured_button(GLuint texture, float u, float v, qel_button& button)
{
    draw_textured_face(true, texture, u, v, button);
}

void draw_button_with_bound_texture(float u, float v, qel_button& button)
{
    draw_textured_face(false, 0, u, v, button);
}
