/*
 * Keeps one view rectangle in box coordinates and derives everything else from it. Releases of the
 * small buttons arrive through on_command and pointer drags through on_pointer_event; both change
 * the raw corners and then call update_view, which computes the clamped corners, their place on
 * screen and the zoom and pan. draw shows the clamped rectangle, presses are tested against the
 * one on screen, and apply_view_transform hands zoom and pan to OpenGL. Code that changes a corner
 * must call update_view afterwards, or these derived values describe the old view.
 */
#include <GL/glew.h>

#include "keystone/qel_navigator.h"

#include "keystone/keystone_layout.h"
#include "shell/gl_state.h"
#include "widgets/qel_gltext.h"

#include <wx/intl.h>

#include <algorithm>

namespace {

// Without an installed translation object the text is used unchanged.
std::string navigator_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// The corners run round the rectangle in order, which suits both GL_QUADS and GL_LINE_LOOP; the
// mode alone decides between face and outline.
void navigator_rect(float x1, float y1, float x2, float y2, GLenum mode)
{
    glBegin(mode);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}

}  // namespace

qel_navigator::qel_navigator()
{
    // The position in this array becomes the listener index, so the order must match button_index.
    qel_button* buttons[8] = {&undo_button, &redo_button, &zoom_in_button, &zoom_out_button,
                              &right_button, &left_button, &down_button, &up_button};
    for (int i = 0; i < 8; ++i) {
        buttons[i]->set_listener(qel_ptr<qel_widget>(this), i);
    }
    set_label(navigator_text("Drag:Zoom Click:Full"));
    reset_view();
}

void qel_navigator::update_view()
{
    update_view_rects();
    t_qel_navigator_undo_struct& v = view;
    // The transform is computed from the raw corners, not the clamped ones, so the view can go on
    // moving or growing past the edge of the box.
    const navigator_view_transform t = navigator_transform(v.view_x1, v.view_y1, v.view_x2, v.view_y2);
    v.zoom = t.zoom;
    v.pan_x = t.pan_x;
    v.pan_y = t.pan_y;
}

void qel_navigator::update_view_rects()
{
    t_qel_navigator_undo_struct& v = view;
    // Each corner is held on its own. A rectangle from -0.2 to 0.6 becomes 0 to 0.6 for display,
    // while the raw corners keep its width of 0.8.
    v.clamped_x1 = std::clamp(v.view_x1, 0.0f, 1.0f);
    v.clamped_y1 = std::clamp(v.view_y1, 0.0f, 1.0f);
    v.clamped_x2 = std::clamp(v.view_x2, 0.0f, 1.0f);
    v.clamped_y2 = std::clamp(v.view_y2, 0.0f, 1.0f);
    const qel_rect& s = get_screen_rect();
    // Linear between the widget's screen edges: with edges at 100 and 300 a clamped 0.25 lands on
    // pixel 150. It works as well when the second edge is the smaller one.
    v.screen_x1 = s.x1 + v.clamped_x1 * (s.x2 - s.x1);
    v.screen_y1 = s.y1 + v.clamped_y1 * (s.y2 - s.y1);
    v.screen_x2 = s.x1 + v.clamped_x2 * (s.x2 - s.x1);
    v.screen_y2 = s.y1 + v.clamped_y2 * (s.y2 - s.y1);
}

void qel_navigator::reset_view()
{
    // The defaults of the struct are the full view. The screen rectangle is zero until update_view
    // or update_view_rects runs again.
    view = t_qel_navigator_undo_struct();
    view.screen_x1 = view.screen_y1 = view.screen_x2 = view.screen_y2 = 0.0f;
    view.pan_x = 0.0;
    view.pan_y = 0.0;
    view.zoom = 1.0;
    store_state(this);
}

void qel_navigator::apply_view_transform() const
{
    // OpenGL applies the later call to a point first, so it is panned and then scaled: with zoom 2
    // and pan -0.25, x = 0.5 becomes (0.5 - 0.25) * 2 = 0.5. Swapping the calls would make the pan
    // count in scaled units.
    glScaled(view.zoom, view.zoom, 1.0);
    glTranslated(view.pan_x, view.pan_y, 0.0);
}

void qel_navigator::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    if (int(code) != qel_code_release) {
        return;
    }
    t_qel_navigator_undo_struct& v = view;
    // A tenth of the present size, taken before an edge moves so that both edges move equally.
    // Zooming in from 0..1 gives 0.1..0.9; zooming out from there uses 0.08 and gives 0.02..0.98,
    // so the two are not exact inverses.
    const float w = 0.1f * (v.view_x2 - v.view_x1);
    const float h = 0.1f * (v.view_y2 - v.view_y1);
    switch (int(index)) {
    case undo_index:
        // The qualified call is needed because the navigator's own undo does nothing. An entry of
        // the history holds the derived values too, so update_view is not run.
        qel_undoable<t_qel_navigator_undo_struct>::undo();
        return;
    case redo_index:
        qel_undoable<t_qel_navigator_undo_struct>::redo();
        return;
    case zoom_in_index:
        v.view_x1 += w;
        v.view_x2 -= w;
        v.view_y1 += h;
        v.view_y2 -= h;
        break;
    case zoom_out_index:
        v.view_x1 -= w;
        v.view_x2 += w;
        v.view_y1 -= h;
        v.view_y2 += h;
        break;
    case right_index:
        v.view_x1 += w;
        v.view_x2 += w;
        break;
    case left_index:
        v.view_x1 -= w;
        v.view_x2 -= w;
        break;
    case down_index:
        // Box y grows upward, so down lowers both corners.
        v.view_y1 -= h;
        v.view_y2 -= h;
        break;
    case up_index:
        v.view_y1 += h;
        v.view_y2 += h;
        break;
    default:
        return;
    }
    update_view();
}

void qel_navigator::on_pointer_event(const qel_pointer_event& event)
{
    switch (event.code) {
    case qel_code_press: {
        // Calls qel_widget directly and skips qel_draggeablearea, which handles the drag
        // rectangle; here the view itself is to move.
        qel_widget::on_pointer_event(event);
        qel_rect shown{view.screen_x1, view.screen_y1, view.screen_x2, view.screen_y2};
        if (shown.contains(float(event.x), float(event.y))) {
            moving = true;
            last_x = event.x;
            last_y = event.y;
            return;
        }
        moving = false;
        qel_draggeablearea::on_pointer_event(event);
        return;
    }
    case qel_code_drag:
        if (moving) {
            qel_widget::on_pointer_event(event);
            const qel_rect& s = get_screen_rect();
            const float sw = s.x2 - s.x1;
            const float sh = s.y2 - s.y1;
            // The pointer's step since the last event as a fraction of the widget: 20 pixels on a
            // width of 200 shift the view by 0.1. A widget without width yields 0 instead of a
            // division by zero.
            const float dx = sw != 0.0f ? float(event.x - last_x) / sw : 0.0f;
            const float dy = sh != 0.0f ? float(event.y - last_y) / sh : 0.0f;
            view.view_x1 += dx;
            view.view_x2 += dx;
            view.view_y1 += dy;
            view.view_y2 += dy;
            update_view();
            last_x = event.x;
            last_y = event.y;
            return;
        }
        qel_draggeablearea::on_pointer_event(event);
        return;
    case qel_code_release:
        // After a press inside the view rectangle there is nothing to convert, since its drags
        // have already moved the view. The dragging flag is read before the base class gets the
        // release.
        if (!moving && dragging) {
            // The rectangle ends where the button was released.
            drag_end_x = float(event.x);
            drag_end_y = float(event.y);
            const qel_rect& s = get_screen_rect();
            // The drag corners are screen positions and are brought into box units before they
            // become the view.
            const float bx1 = screen_fraction(drag_start_x, s.x1, s.x2) * width();
            const float by1 = screen_fraction(drag_start_y, s.y1, s.y2) * height();
            const float bx2 = screen_fraction(drag_end_x, s.x1, s.x2) * width();
            const float by2 = screen_fraction(drag_end_y, s.y1, s.y2) * height();
            view.view_x1 = bx1;
            view.view_y1 = by1;
            view.view_x2 = bx2;
            view.view_y2 = by2;
            update_view();
        }
        moving = false;
        // Reached by each release, also after a plain click; a drag is recorded once at its end
        // and not at every movement.
        store_state(this);
        qel_draggeablearea::on_pointer_event(event);
        return;
    case qel_code_double_click:
        reset_view();
        qel_draggeablearea::on_pointer_event(event);
        // Cleared after the base class has seen the event, so the release that ends the double
        // click does not take a rectangle as the new view.
        dragging = 0;
        return;
    default:
        qel_draggeablearea::on_pointer_event(event);
        return;
    }
}

void qel_navigator::draw()
{
    // Both states are noted so that the caller gets them back at the end; with the depth test off,
    // later parts simply cover earlier ones.
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    // glIsTexture guards against a name whose texture has been deleted meanwhile.
    if (preview_texture != 0 && glIsTexture(preview_texture)) {
        const GLboolean texture_2d = glIsEnabled(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, preview_texture);
        glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 0.3));
        glBegin(GL_QUADS);
        glTexCoord2d(0.0, 0.0);
        glVertex2f(x1, y1);
        glTexCoord2d(0.0, preview_max_v);
        glVertex2f(x1, y2);
        glTexCoord2d(preview_max_u, preview_max_v);
        glVertex2f(x2, y2);
        glTexCoord2d(preview_max_u, 0.0);
        glVertex2f(x2, y1);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!texture_2d) {
            glDisable(GL_TEXTURE_2D);
        }
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(rgba_color(0.2, 0.2, 0.2, 0.2));
    qel_widget::draw();
    draw_drag_rect();
    glTranslatef(0.0f, 0.0f, 0.01f);

    const qel_rect& s = get_screen_rect();
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // The label is clipped to the widget, so the caller's scissor box and switch are saved here
    // and put back after the text.
    GLint saved_box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, saved_box);
    set_scissor_to_box();
    // The colour must be set before glWindowPos2i, since OpenGL fixes the raster colour at that
    // call. The position is in window pixels and ignores the matrices.
    glcolor::set_color(rgba_color(0.25, 0.25, 0.25, 1.0));
    // Above the row of buttons along the lower edge, which a long label would otherwise run under.
    glWindowPos2i(int(std::min(s.x1, s.x2) + 5.0f), int(std::min(s.y1, s.y2) + button_pixels + 4.0f));
    print_gl_text(get_label(), 8);
    glScissor(saved_box[0], saved_box[1], saved_box[2], saved_box[3]);
    if (!scissor) {
        glDisable(GL_SCISSOR_TEST);
    }

    const t_qel_navigator_undo_struct& v = view;
    // Compared on the clamped corners, so a view zoomed out to -0.1..1.1 also counts as full. The
    // fill is then fully transparent and the outline grey instead of blue.
    const bool full = v.clamped_x1 == v.full_x1 && v.clamped_y1 == v.full_y1 && v.clamped_x2 == v.full_x2 &&
                      v.clamped_y2 == v.full_y2;
    const float bx1 = x1 + v.clamped_x1 * width();
    const float by1 = y1 + v.clamped_y1 * height();
    const float bx2 = x1 + v.clamped_x2 * width();
    const float by2 = y1 + v.clamped_y2 * height();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(full ? rgba_color(0.0, 0.0, 0.0, 0.0) : rgba_color(0.0, 0.0, 0.3, 0.3));
    navigator_rect(bx1, by1, bx2, by2, GL_QUADS);
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(full ? rgba_color(0.8, 0.8, 0.8, 0.8) : rgba_color(0.0, 0.0, 0.8, 0.8));
    navigator_rect(bx1, by1, bx2, by2, GL_LINE_LOOP);

    // The buttons, 10 x 10 pixels each: undo and redo at the upper left corner, the others from
    // 60 pixels left of the right edge.
    const float sw = std::abs(s.x2 - s.x1);
    const float sh = std::abs(s.y2 - s.y1);
    glTranslatef(0.0f, 0.0f, 0.01f);
    const rgba_color face(0.35, 0.35, 0.35, 0.5);
    glPushMatrix();
    translate_by_pixels(0.0f, sh - button_pixels);
    for (qel_button* b : {static_cast<qel_button*>(&undo_button), static_cast<qel_button*>(&redo_button)}) {
        glPushMatrix();
        // The scale stays within this button's own matrix, so it does not carry over to the step
        // and the next button.
        b->scale_to_pixels(button_pixels, button_pixels);
        glcolor::set_color(face);
        draw_widget_face(*b);
        glPopMatrix();
        translate_by_pixels(button_pixels, 0.0f);
    }
    glPopMatrix();
    glPushMatrix();
    // Six buttons of 10 pixels end at the right edge: on a width of 200 they start at 140.
    translate_by_pixels(sw - 6.0f * button_pixels, 0.0f);
    // Left to right on screen. This order is free, since the listener indices were fixed in the
    // constructor.
    qel_button* row[6] = {&left_button, &right_button, &down_button, &up_button, &zoom_in_button, &zoom_out_button};
    for (qel_button* b : row) {
        glPushMatrix();
        b->scale_to_pixels(button_pixels, button_pixels);
        glcolor::set_color(face);
        draw_widget_face(*b);
        glPopMatrix();
        translate_by_pixels(button_pixels, 0.0f);
    }
    glPopMatrix();
    glPopMatrix();
    // Blending was switched on whatever its state, so it is put back either way; the depth test
    // was only switched off, so enabling it is enough.
    if (blend) {
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
    if (depth) {
        glEnable(GL_DEPTH_TEST);
    }
}
