/*
 * Saves, resets and restores fixed-function GL state, keeping the unvarying call sequences in
 * display lists that are built on first use. Pushes and pops must nest: reset_gl_defaults pops one
 * attribute level, as push_all_attribs pushes it, and pop_gl_state undoes push_gl_state. Values
 * that differ from call to call, such as buffers and scissor boxes, stay outside the lists in
 * records the caller owns.
 */
#include <GL/glew.h>

#include "shell/gl_state.h"

#include <algorithm>

namespace {

// A function-local static is built on first call, so the record is usable even during static
// initialisation.
rgba_color& color_record()
{
    static rgba_color record(0.0, 0.0, 0.0, 0.0);
    return record;
}

// 0 means not built yet, as glGenLists returns 0 only on failure. The names are valid only in the
// context that made them or one sharing its lists.
GLuint push_all_attribs_list = 0;
GLuint reset_gl_defaults_list = 0;
GLuint push_gl_state_list = 0;
GLuint pop_gl_state_list = 0;

// Replays the list, or builds it (running the calls at once) on first use.
template <class Calls>
void run_list(GLuint& list, Calls calls)
{
    // A replay repeats just the GL commands compiled at build time; C++ statements and glGet
    // queries in calls do not run again, so calls must not depend on values that change.
    if (list != 0) {
        glCallList(list);
        return;
    }
    list = glGenLists(1);
    // Without a list name the calls run directly, and the next use tries again.
    if (list == 0) {
        calls();
        return;
    }
    glNewList(list, GL_COMPILE_AND_EXECUTE);
    calls();
    glEndList();
}

}  // namespace

void glcolor::set_color(const rgba_color& color)
{
    rgba_color& record = color_record();
    // Compares addresses, not values: an equal colour held elsewhere is still sent to GL.
    if (&color == &record) {
        return;
    }
    glColor4f(color.r, color.g, color.b, color.a);
    record = color;
}

const rgba_color& glcolor::current()
{
    return color_record();
}

void push_all_attribs()
{
    run_list(push_all_attribs_list, [] { glPushAttrib(GL_ALL_ATTRIB_BITS); });
}

void reset_gl_defaults()
{
    run_list(reset_gl_defaults_list, [] {
        // Popped first, or the restored groups would overwrite the defaults set below. An
        // attribute level must be on the stack.
        glPopAttrib();
        glUseProgram(0);
        glcolor::set_color(default_draw_color);
        glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
        reset_texture_units();
    });
    // The window's back buffer. A bound framebuffer object (the main canvas's off-screen target
    // among them) keeps the buffers it has: they belong to that object.
    GLint framebuffer = 0;
    // Outside the list because the binding has to be queried anew on each call. GL_BACK is an
    // error for a bound framebuffer object.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    if (framebuffer == 0) {
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
    }
}

void push_gl_state(gl_buffer_state& state)
{
    GLint draw = 0;
    GLint read = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &draw);
    glGetIntegerv(GL_READ_BUFFER, &read);
    state.draw_buffer = static_cast<unsigned int>(draw);
    state.read_buffer = static_cast<unsigned int>(read);
    run_list(push_gl_state_list, [] {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // Loaded without a push; pop_gl_state pops only the two stacks above, so a push here would
        // need a matching pop there.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    });
}

void pop_gl_state(const gl_buffer_state& state)
{
    // The framebuffer bound now must be of the kind push_gl_state saw: a window refuses
    // GL_COLOR_ATTACHMENT0, a framebuffer object GL_BACK.
    glDrawBuffer(state.draw_buffer);
    glReadBuffer(state.read_buffer);
    run_list(pop_gl_state_list, [] {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        // Last, because it also restores the matrix mode, which the matrix pops have changed.
        glPopAttrib();
    });
}

void reset_texture_units()
{
    // Texture enables and matrices exist only for the fixed-function units that have coordinates.
    GLint units = 0;
    GLint coords = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &coords);
    // If the driver does not know the coordinate limit, coords stays 0 and the unit count alone
    // decides.
    if (coords > 0) {
        units = std::min(units, coords);
    }
    for (GLint unit = units - 1; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
}

scissor_state narrowed_scissor_box(const scissor_state& saved, float x1, float y1, float x2, float y2)
{
    scissor_state box;
    box.enabled = true;
    if (saved.enabled) {
        // Works on edges, not sizes: a saved box at x 10 of width 100 ends at 110, so a request
        // for 50 to 200 becomes x 50, width 60.
        x1 = std::max(x1, saved.x);
        y1 = std::max(y1, saved.y);
        x2 = std::min(x2, saved.x + saved.width);
        y2 = std::min(y2, saved.y + saved.height);
    }
    box.x = x1;
    box.y = y1;
    // A request for 150 to 200 against an edge at 110 would give -40; glScissor rejects negative
    // sizes and would keep the old box.
    box.width = std::max(0.0f, x2 - x1);
    box.height = std::max(0.0f, y2 - y1);
    return box;
}

void intersect_scissor(float x1, float y1, float x2, float y2, scissor_state& state)
{
    state = scissor_state();
    state.enabled = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    if (state.enabled) {
        GLint box[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        state.x = static_cast<float>(box[0]);
        state.y = static_cast<float>(box[1]);
        state.width = static_cast<float>(box[2]);
        state.height = static_cast<float>(box[3]);
    }
    const scissor_state narrowed = narrowed_scissor_box(state, x1, y1, x2, y2);
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(narrowed.x), static_cast<GLint>(narrowed.y), static_cast<GLsizei>(narrowed.width),
              static_cast<GLsizei>(narrowed.height));
}

void apply_scissor(const scissor_state& state)
{
    if (state.enabled) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(state.x), static_cast<GLint>(state.y), static_cast<GLsizei>(state.width),
                  static_cast<GLsizei>(state.height));
    } else {
        // The narrowed box stays set but has no effect while the test is off. Nested narrowings
        // must be undone in reverse order.
        glDisable(GL_SCISSOR_TEST);
    }
}

void restore_pbo_bindings(unsigned int pack_buffer, unsigned int unpack_buffer)
{
    // While a buffer is bound, GL reads pixel pointers as offsets into it; 0 returns transfers to
    // client memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack_buffer);
}

ortho_projection_scope::ortho_projection_scope(double left, double right, double bottom, double top,
                                               double near_plane, double far_plane)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(left, right, bottom, top, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

ortho_projection_scope::~ortho_projection_scope()
{
    // Each stack is popped under its own mode, since drawing may have selected another. GL
    // guarantees only two projection levels, so deep nesting depends on the driver.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
