/*
 * Paints the symbols of the small buttons and keeps the play and pause flags in step with releases
 * and set values. Each draw puts a symbol_pen on the stack: its constructor draws the plain button
 * face and steps the depth, the calls that follow choose a colour and add shapes in fractions of
 * the box, and its destructor takes the depth step back. The shapes go straight to OpenGL in
 * immediate mode, so drawing needs a current context. The pen's colour stays set after the draw.
 */
#include <GL/glew.h>

#include "widgets/qel_symbolbuttons.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "widgets/widget_colours.h"

namespace {

using widget_colours::dark;
using widget_colours::light;
using widget_colours::dark_red;

// Draws the button's face, then lets the symbol be drawn one depth step nearer in points given as
// fractions of the box (a of the width from the left, b of the height from the bottom); the step
// is undone when the pen goes.
class symbol_pen {
public:
    explicit symbol_pen(qel_button& button) : button(button)
    {
        // The qualified call avoids virtual dispatch: a plain draw() would reach the derived draw
        // that is building this pen and recurse without end.
        button.qel_button::draw();
        advance_depth_offset(depth);
    }
    ~symbol_pen() { rewind_depth_offset(depth); }
    // A copied pen would rewind the same depth step twice.
    symbol_pen(const symbol_pen&) = delete;
    symbol_pen& operator=(const symbol_pen&) = delete;

    void colour(const rgba_color& c) { glcolor::set_color(c); }

    void vertex(float a, float b) const
    {
        // With x1 = 10 and a width of 40, a = 0.25 gives x = 20; values outside 0..1 would land
        // outside the box.
        glVertex2f(button.x1 + a * button.width(), button.y1 + b * button.height());
    }

    void smooth_triangle(float a1, float b1, float a2, float b2, float a3, float b3) const
    {
        // Smoothing is switched on for this triangle alone, so bars and quads drawn afterwards
        // keep hard edges.
        glEnable(GL_POLYGON_SMOOTH);
        glBegin(GL_TRIANGLES);
        vertex(a1, b1);
        vertex(a2, b2);
        vertex(a3, b3);
        glEnd();
        glDisable(GL_POLYGON_SMOOTH);
    }

    void bar(float a1, float b1, float a2, float b2) const
    {
        const float w = button.width();
        const float h = button.height();
        glRectf(button.x1 + a1 * w, button.y1 + b1 * h, button.x1 + a2 * w, button.y1 + b2 * h);
    }

    void line(float a1, float b1, float a2, float b2) const
    {
        glBegin(GL_LINES);
        vertex(a1, b1);
        vertex(a2, b2);
        glEnd();
    }

private:
    qel_button& button;
    depth_offset depth;
};

}  // namespace

void qel_playbutton::on_pointer_event(const qel_pointer_event& event)
{
    if (event.code == qel_code_release) {
        playing = playing ? 0 : 1;
    }
    qel_button::on_pointer_event(event);
}

void qel_playbutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(dark);
    if (!playing) {
        pen.smooth_triangle(0.29f, 0.8f, 0.79f, 0.5f, 0.29f, 0.2f);
        // The pen's destructor still rewinds the depth on this early way out.
        return;
    }
    glBegin(GL_QUADS);
    pen.vertex(0.25f, 0.2f);
    pen.vertex(0.25f, 0.8f);
    pen.vertex(0.75f, 0.8f);
    pen.vertex(0.75f, 0.2f);
    glEnd();
}

void qel_pausebutton::on_pointer_event(const qel_pointer_event& event)
{
    // The order is the reverse of qel_playbutton's: code called from the base handling still reads
    // the old `paused`.
    qel_button::on_pointer_event(event);
    if (event.code == qel_code_release) {
        paused = paused ? 0 : 1;
    }
}

void qel_pausebutton::set_value(float x)
{
    qel_button::set_value(x);
    // The test reads back what the base stored, not x. Setting 1 twice flips twice and so ends in
    // the state it began with.
    if (get_value() == 1.0f) {
        paused = paused ? 0 : 1;
    }
}

void qel_pausebutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(paused ? dark_red : dark);
    pen.bar(0.2f, 0.2f, 0.4f, 0.8f);
    pen.bar(0.6f, 0.2f, 0.8f, 0.8f);
}

void qel_stepfirstbutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(dark);
    // The tip at 0.25 meets the right edge of the first bar; the gap from 0.14 to 0.16 keeps the
    // two bars apart.
    pen.smooth_triangle(0.75f, 0.8f, 0.25f, 0.5f, 0.75f, 0.2f);
    pen.bar(0.16f, 0.2f, 0.25f, 0.8f);
    pen.bar(0.05f, 0.2f, 0.14f, 0.8f);
}

void qel_stepprevbutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(dark);
    pen.smooth_triangle(0.75f, 0.8f, 0.2f, 0.5f, 0.75f, 0.2f);
    pen.bar(0.1f, 0.2f, 0.2f, 0.8f);
}

void qel_stepnextbutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(dark);
    pen.smooth_triangle(0.2f, 0.8f, 0.75f, 0.5f, 0.2f, 0.2f);
    pen.bar(0.75f, 0.2f, 0.85f, 0.8f);
}

void qel_skiptonextbutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(dark);
    // The first tip touches the second triangle's base at 0.5, and the pair spans 0.15 to 0.85,
    // centred in the box.
    pen.smooth_triangle(0.15f, 0.8f, 0.5f, 0.5f, 0.15f, 0.2f);
    pen.smooth_triangle(0.5f, 0.8f, 0.85f, 0.5f, 0.5f, 0.2f);
}

void qel_arrowbutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(dark);
    switch (direction) {
    case 0:
        pen.smooth_triangle(0.25f, 0.2f, 0.5f, 0.7f, 0.75f, 0.2f);
        break;
    case 1:
        pen.smooth_triangle(0.25f, 0.7f, 0.5f, 0.2f, 0.75f, 0.7f);
        break;
    case 2:
        pen.smooth_triangle(0.25f, 0.2f, 0.25f, 0.7f, 0.75f, 0.5f);
        break;
    case 3:
        pen.smooth_triangle(0.75f, 0.2f, 0.75f, 0.7f, 0.25f, 0.5f);
        break;
    default:
        break;
    }
}

void qel_addbutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(light);
    pen.line(0.5f, 0.2f, 0.5f, 0.8f);
    pen.line(0.2f, 0.5f, 0.8f, 0.5f);
}

void qel_subtractbutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(light);
    pen.line(0.2f, 0.5f, 0.8f, 0.5f);
}

void qel_deletebutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(light);
    // The diagonals would look stepped without smoothing; the upright and level lines of the other
    // symbols do without it.
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    pen.line(0.2f, 0.2f, 0.8f, 0.8f);
    pen.line(0.2f, 0.8f, 0.8f, 0.2f);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glDisable(GL_LINE_SMOOTH);
}

void qel_minimizebutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(light);
    pen.line(0.2f, 0.2f, 0.8f, 0.2f);
}

void qel_maximizebutton::draw()
{
    symbol_pen pen(*this);
    pen.colour(light);
    constexpr float d = 1.0f / 6.0f;
    pen.line(d, d, d, 1.0f - d);
    // The width may not change between glBegin and glEnd; it works here because each pen.line
    // opens and closes its own pair. It is global state, so it goes back to 1 before the remaining
    // edges.
    glLineWidth(2.0f);
    pen.line(d, 1.0f - d, 1.0f - d, 1.0f - d);
    glLineWidth(1.0f);
    pen.line(1.0f - d, 1.0f - d, 1.0f - d, d);
    pen.line(1.0f - d, d, d, d);
}
