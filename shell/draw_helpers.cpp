/*
 * Pushes, scales and pops the fixed-function GL matrix stacks, and shifts flat items along z. Each
 * push needs its matching pop, and both leave the matrix mode on the stack they selected. glew.h
 * comes first because it refuses to follow another GL header.
 */
#include <GL/glew.h>

#include "shell/draw_helpers.h"

#include "shell/frame_values.h"

#include <wx/utils.h>

#include <algorithm>

void push_modelview_matrix(int mode)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (mode == 1) {
        glLoadIdentity();
    } else if (mode == 2) {
        const double k = fixed_screen_scale(canvas_width.load());
        GLfloat m[16];
        // Dividing by the current diagonal cancels the scale already in force: with m[0] = 2 and k
        // = 0.32, sx is 0.16 and the product is 0.32 again.
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        // A degenerate axis keeps its scale rather than turning the matrix into infinities.
        const double sx = m[0] != 0.0f ? k / m[0] : 1.0;
        const double sy = m[5] != 0.0f ? k / m[5] : 1.0;
        glScaled(sx, sy, 1.0);
    }
}

void pop_modelview_matrix()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void push_projection_matrix(bool load_identity)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    if (load_identity) {
        glLoadIdentity();
    }
}

void pop_projection_matrix()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
}

void pop_texture_matrix()
{
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
}

double fixed_screen_scale(int canvas_width_pixels)
{
    // 900 pixels or fewer give 289 / 900, about 0.32; 1800 pixels give half that.
    const double w = std::max(canvas_width_pixels, 900);
    return 17.0 / (w / 17.0);
}

void advance_depth_offset(depth_offset& depth)
{
    glTranslated(0.0, 0.0, depth.step);
    depth.offset += depth.step;
}

void rewind_depth_offset(const depth_offset& depth)
{
    glTranslated(0.0, 0.0, -depth.offset);
}

bool is_control_down()
{
    return wxGetKeyState(WXK_CONTROL);
}
