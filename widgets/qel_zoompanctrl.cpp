/*
 * Turns a held press into repeated zoom or pan steps. on_pointer_event stores the press point and
 * the mode, and draw polls the pointer while the widget is pressed and hands its distance from
 * that point to drag_step. Zoom makes a round trip through zoom_field, whose report comes back to
 * on_command, so the scale ends as a whole percentage; pan is kept here alone.
 */
#include <GL/glew.h>

#include "widgets/qel_zoompanctrl.h"

#include "shell/draw_helpers.h"
#include "shell/window_helpers.h"
#include "widgets/qel_skin.h"

qel_zoompanctrl::qel_zoompanctrl() : zoom_field(false)
{
    zoom_field.set_caption("%");
    zoom_field.set_bounds(50, 1000, 1);
    zoom_field.set_x2(3.5f);
    set_x2(1.0f);
    set_y2(2.0f);
    // Index 0 is the one on_command tests for.
    zoom_field.set_listener(qel_ptr<qel_widget>(static_cast<qel_widget*>(this)), 0);
    reset();
}

void qel_zoompanctrl::reset()
{
    pan_x = 0.0;
    pan_y = 0.0;
    scale_x = 1.0;
    scale_y = 1.0;
    zoom_field.set_int(100);
    zoom_field.update();
}

void qel_zoompanctrl::apply_transform()
{
    // Scaling comes first, so the pan is scaled too: pan_x 0.5 at scale 2 shifts the view by 1
    // unit.
    glScalef(float(scale_x), float(scale_y), 1.0f);
    glTranslatef(float(pan_x), float(pan_y), 1.0f);
}

void qel_zoompanctrl::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    if (code == 2.0f && index == 0.0f) {
        scale_x = scale_y = zoom_field.get_int() * 0.01;
    }
}

void qel_zoompanctrl::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    if (listener.get()) {
        listener->on_command(float(listener_index), get_value(), 0.0f, float(event.code));
    }
    if (event.code == qel_code_press) {
        drag_start_x = event.x;
        drag_start_y = event.y;
        const qel_rect& r = get_screen_rect();
        // With r.y1 = 100 and r.y2 = 200, a press at y 149 zooms and one at 150 pans.
        zoom_mode = float(event.y) < r.y1 + (r.y2 - r.y1) / 2.0f ? 1 : 0;
    } else if (event.code == qel_code_double_click) {
        reset();
    }
}

void qel_zoompanctrl::drag_step(int32_t dx, int32_t dy)
{
    // The cut to whole percent cannot stall zooming in: at the lower bound, 50 grows to 52.5 and
    // is kept as 52.
    if (zoom_mode) {
        if (dy > 3) {
            scale_x *= 1.05;
        } else if (dy < -3) {
            scale_x *= 0.95;
        }
        scale_y = scale_x;
        // The field holds the number within its bounds; its notification sets both scales again.
        // The percentage is taken in extended precision, so that 0.95 gives 94 % and 1.05 gives
        // 105 %, as the control always counted.
        zoom_field.set_int(int32_t(static_cast<long double>(scale_x) * 100.0L));
        zoom_field.update();
    } else {
        // Steps add up per frame, so a pointer resting 100 pixels away adds 1.0 each time.
        pan_x += dx * 0.01;
        pan_y += dy * 0.01;
    }
}

void qel_zoompanctrl::draw()
{
    depth_offset depth;
    advance_depth_offset(depth);
    zoom_field.draw();
    advance_depth_offset(depth);
    glTranslatef(zoom_field.width(), 0.0f, 0.0f);
    qel_widget::draw();
    advance_depth_offset(depth);
    glPushMatrix();
    glScalef(width(), height(), 1.0f);
    draw_skin_region(qel_skin_region{0, 15, 351, 381});
    if (pressed) {
        const wxPoint pointer = get_mouse_position();
        drag_step(pointer.x - drag_start_x, pointer.y - drag_start_y);
    }
    glPopMatrix();
    rewind_depth_offset(depth);
}
