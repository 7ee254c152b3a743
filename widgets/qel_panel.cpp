/*
 * Draws a resizable panel and limits the drawing of its content to its screen rectangle. Drags of
 * the resizer reach on_command, which writes x2 and y1 directly, so the size remembered by the
 * setters survives for restore_default_size. Each begin_clip needs its restore_clip before the
 * same panel clips again, because a panel holds one saved scissor state; different panels can
 * nest. A set of the live panels lets store_all_panel_clip_rects reach them.
 */
#include <GL/glew.h>

#include "widgets/qel_panel.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "widgets/widget_colours.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

std::set<qel_panel*>& panels()
{
    // Built on first use, so a panel constructed during static initialisation finds the set ready.
    static std::set<qel_panel*> all;
    return all;
}

using widget_colours::dark_red;

int truncated(float v)
{
    return static_cast<int>(std::trunc(v));
}

}  // namespace

void qel_panelresizerpivot::on_pointer_event(const qel_pointer_event& event)
{
    // The pivot's handling comes first because the panel's on_command reads the resizer's position
    // and not the value sent.
    qel_pivot::on_pointer_event(event);
    if (event.code == qel_code_drag) {
        if (qel_widget* target = listener.get()) {
            target->on_command(static_cast<float>(listener_index), get_value(), 0.0f,
                               static_cast<float>(qel_code_drag));
        }
    }
}

void qel_panelresizerpivot::draw()
{
    glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 0.0));
    draw_handle(12.0f, 12.0f);
    glPushMatrix();
    glTranslatef(x, y, z + 0.01f);
    glScalef(scale, scale, 1.0f);
    glcolor::set_color(dark_red);
    glBegin(GL_TRIANGLES);
    glVertex2f(x1, y1);
    glVertex2f(x2, y2);
    glVertex2f(x2, y1);
    glEnd();
    glPopMatrix();
}

qel_panel::qel_panel()
{
    scrollbar.set_value(1.0f);
    scrollbar.set_page_ratio(5, 10);
    if (get_strong_count() > 0) {
        resizer.set_listener(qel_ptr<qel_widget>(this), 0);
    }
    panels().insert(this);
}

qel_panel::~qel_panel()
{
    panels().erase(this);
}

void qel_panel::remember_size()
{
    // The resizer's right edge on the panel's right edge (see on_command).
    resizer.x = x2 - resizer.width();
    resizer.y = y1;
    // The width last set is also the narrowest a drag can reach: after set_x2(8) the panel can be
    // widened and brought back to 8, not below.
    minimum_right = x2;
    default_right = x2;
    default_bottom = y1;
}

void qel_panel::set_x2(float x)
{
    // The base setter runs first, since remember_size reads the new edge.
    qel_widget::set_x2(x);
    remember_size();
}

void qel_panel::set_y2(float y)
{
    qel_widget::set_y2(y);
    remember_size();
}

void qel_panel::on_command(float index, float value, float parameter, float code)
{
    if (static_cast<int>(index) != 0 || static_cast<int>(code) != qel_code_drag) {
        return;
    }
    // The resizer's right edge stays under the pointer: its box is s wide and it sits at x2 - s.
    const float s = resizer.width();
    if (!width_locked) {
        float right = resizer.x + s;
        if (right > 100.0f) {
            right = 100.0f;
        }
        if (right < minimum_right) {
            right = static_cast<float>(minimum_right);
        }
        x2 = right;
        // Written back so that the handle stays on the panel's corner when the edge was held at a
        // limit. With s 0.5 and a minimum of 8, a resizer dragged to 7 gives 7.5, held to 8, and
        // returns to 7.5.
        resizer.x = right - s;
    }
    if (!height_locked) {
        float bottom = resizer.y;
        // Keeps the panel at least one unit high, unless the -100 limit tested next raises the
        // edge again.
        if (bottom > y2 - 1.0f) {
            bottom = y2 - 1.0f;
        }
        if (bottom < -100.0f) {
            bottom = -100.0f;
        }
        y1 = bottom;
        resizer.y = bottom;
    }
}

void qel_panel::restore_default_size()
{
    // The edges are assigned directly: set_x2 would call remember_size and overwrite
    // default_bottom with the dragged y1 before it is read.
    x2 = static_cast<float>(default_right);
    y1 = static_cast<float>(default_bottom);
    resizer.x = x2 - resizer.width();
    resizer.y = y1;
}

void qel_panel::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    if (event.code == qel_code_double_click) {
        restore_default_size();
    }
}

float qel_panel::scrollbar_width() const
{
    const float w = x2 - x1;
    const float tenth = 0.1f * w;
    const float pixels = screen_rect.x2 - screen_rect.x1;
    // Before the first picking frame the screen width is unknown: a tenth of the box.
    if (pixels == 0.0f) {
        return tenth;
    }
    // Ten pixels are converted to panel units: a box 8 wide on 400 pixels gives 0.2, below the
    // tenth of 0.8. On 50 pixels they would be 1.6, so the tenth is used.
    return std::min(tenth, 10.0f * w / pixels);
}

void qel_panel::draw()
{
    depth_offset depth;
    advance_depth_offset(depth);
    draw_shadow();
    advance_depth_offset(depth);
    glcolor::set_color(rgba_color(0.1, 0.1, 0.1, 0.95));
    qel_widget::draw();
    advance_depth_offset(depth);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glcolor::set_color(rgba_color(0.5, 0.5, 0.5, 0.95));
    draw_box_outline();
    advance_depth_offset(depth);
    const float s = scrollbar_width();
    // The bar is centred on the right edge and ends two bar widths above the lower edge, which
    // leaves the corner to the resizer.
    scrollbar.x1 = x2 - s / 2.0f;
    scrollbar.y1 = y1 + 2.0f * s;
    scrollbar.x2 = x2 + s / 2.0f;
    scrollbar.y2 = y2 - s;
    if (scrollbar_shown) {
        advance_depth_offset(depth);
        glcolor::set_color(rgba_color(0.25, 0.25, 0.25, 0.95));
        scrollbar.draw();
    }
    // Locking either direction is enough to hide the resizer.
    if (!width_locked && !height_locked) {
        advance_depth_offset(depth);
        // The handle is as wide as the scroll bar, which varies with the screen size, so its box
        // and position are set on each draw. The qualified calls use the base setters whatever the
        // pivot overrides.
        resizer.qel_widget::set_x2(s);
        resizer.qel_widget::set_y2(s);
        resizer.x = x2 - s;
        glcolor::set_color(dark_red);
        resizer.draw();
    }
    rewind_depth_offset(depth);
}

panel_scissor_box panel_clip_box(const qel_rect& r)
{
    panel_scissor_box box;
    box.x = truncated(r.x1 + 1.0f);
    box.y = truncated(r.y1 + 1.0f);
    // A rectangle from 10, 20 to 110, 220 gives x 11, y 21, width 93 and height 199. Sizes are
    // held at 0 because glScissor refuses negative ones.
    box.width = std::max(truncated((r.x2 - 5.5f) - r.x1 - 1.0f), 0);
    box.height = std::max(truncated((r.y2 - r.y1) - 1.0f), 0);
    return box;
}

bool qel_panel::begin_clip()
{
    saved_scissor_enabled = glIsEnabled(GL_SCISSOR_TEST) ? 1 : 0;
    if (saved_scissor_enabled) {
        GLint box[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        saved_scissor_x = static_cast<float>(box[0]);
        saved_scissor_y = static_cast<float>(box[1]);
        saved_scissor_width = static_cast<float>(box[2]);
        saved_scissor_height = static_cast<float>(box[3]);
    }
    glEnable(GL_SCISSOR_TEST);
    panel_scissor_box box = panel_clip_box(screen_rect);
    if (saved_scissor_enabled) {
        // Inside a clipped area (a tab of the editor, another panel) the panel's content stays
        // inside that area too.
        const int right = std::min(box.x + box.width, truncated(saved_scissor_x + saved_scissor_width));
        const int top = std::min(box.y + box.height, truncated(saved_scissor_y + saved_scissor_height));
        // The far edges had to be taken before the corner moves. A panel spanning 11 to 104 inside
        // an area of 50 to 90 gets x 50 and width 40; without overlap the size is 0 and nothing is
        // drawn.
        box.x = std::max(box.x, truncated(saved_scissor_x));
        box.y = std::max(box.y, truncated(saved_scissor_y));
        box.width = std::max(right - box.x, 0);
        box.height = std::max(top - box.y, 0);
    }
    glScissor(box.x, box.y, box.width, box.height);
    return true;
}

float qel_panel::scroll_offset(float content, float visible)
{
    const float hidden = content - visible;
    // draw reads this flag, so a change shows in the next draw after this call.
    scrollbar_shown = hidden > 0.0f ? 1 : 0;
    if (!scrollbar_shown || !(visible > 0.0f)) {
        return 0.0f;
    }
    // The thumb shows the visible share (in hundredths of the panel's units).
    scrollbar.set_page_ratio(std::max(1, static_cast<int>(visible * 100.0f)), static_cast<int>(content * 100.0f));
    // With content 12 and visible 8, 4 units are hidden; a scroll bar value of 0.25 moves the
    // content up by 0.75 x 4 = 3.
    return scroll_position() * hidden;
}

void qel_panel::restore_clip()
{
    if (saved_scissor_enabled) {
        glScissor(static_cast<GLint>(saved_scissor_x), static_cast<GLint>(saved_scissor_y),
                  static_cast<GLsizei>(saved_scissor_width), static_cast<GLsizei>(saved_scissor_height));
    } else {
        // Scissoring was off before, so it is only switched off again; the box stays as begin_clip
        // set it.
        glDisable(GL_SCISSOR_TEST);
    }
}

void qel_panel::store_clip_rect()
{
    clip_rect = screen_rect;
}

void store_all_panel_clip_rects()
{
    // The constructor and destructor keep the set to live panels, and copying a rectangle does not
    // change it during the loop.
    for (qel_panel* panel : panels()) {
        panel->store_clip_rect();
    }
}
