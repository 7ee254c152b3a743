/*
 * Tracks a rectangle dragged over the widget: pointer events store its corners in window pixels,
 * update_drag_fractions converts them to fractions of the widget and to box units, and
 * draw_drag_rect paints the result while the button is held.
 */
#include <GL/glew.h>

#include "widgets/qel_draggeablearea.h"

#include "shell/gl_state.h"

float screen_fraction(float pointer, float low, float high)
{
    const float span = high - low;
    if (!(span != 0.0f)) {
        return 0.0f;
    }
    // Not clamped: between 100 and 300, pointer 150 gives 0.25 and pointer 50 gives -0.25.
    return (pointer - low) / span;
}

void qel_draggeablearea::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    const float px = float(event.x);
    const float py = float(event.y);
    switch (event.code) {
    case qel_code_press:
        dragging = 1;
        drag_start_x = px;
        drag_start_y = py;
        // One pixel away from the start, so a press without movement still spans a small area.
        drag_end_x = px + 1.0f;
        drag_end_y = py + 1.0f;
        break;
    case qel_code_drag:
        drag_end_x = px;
        drag_end_y = py;
        break;
    case qel_code_release:
        dragging = 0;
        break;
    default:
        // Other events leave the corners alone, so nothing is recomputed.
        return;
    }
    update_drag_fractions();
}

void qel_draggeablearea::update_drag_fractions()
{
    const qel_rect& r = get_screen_rect();
    start_fraction_x = screen_fraction(drag_start_x, r.x1, r.x2);
    start_fraction_y = screen_fraction(drag_start_y, r.y1, r.y2);
    end_fraction_x = screen_fraction(drag_end_x, r.x1, r.x2);
    end_fraction_y = screen_fraction(drag_end_y, r.y1, r.y2);
    // A fraction of 0.25 in a box 8 wide gives 2, measured from x1.
    start_box_x = start_fraction_x * width();
    start_box_y = start_fraction_y * height();
    end_box_x = end_fraction_x * width();
    end_box_y = end_fraction_y * height();
}

void qel_draggeablearea::draw_drag_rect()
{
    if (!dragging) {
        return;
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(rgba_color(0.3, 0.3, 0.3, 0.3));
    glRectf(x1 + start_box_x, y1 + start_box_y, x1 + end_box_x, y1 + end_box_y);
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(rgba_color(0.75));
    glBegin(GL_LINE_LOOP);
    glVertex2f(x1 + start_box_x, y1 + start_box_y);
    glVertex2f(x1 + end_box_x, y1 + start_box_y);
    glVertex2f(x1 + end_box_x, y1 + end_box_y);
    glVertex2f(x1 + start_box_x, y1 + end_box_y);
    glEnd();
    // Takes back both steps of 0.01 so the caller's depth is unchanged.
    glTranslatef(0.0f, 0.0f, -0.02f);
}
