/*
 * Moves pivots singly or as a group, draws their handles and saves their position. One set shared
 * by the whole program holds the selected pivots; a press on a pivot that is not independent
 * enters it there and records each member's start, and every drag then aims at start plus total
 * travel. Dragging depends on drawing: draw_handle measures the pixel factors by which
 * on_pointer_event scales the travel, so a handle has to be drawn before it can be moved. The
 * listener and the two forwarders get the position from publish_position, which dragging does not
 * call.
 */
#include <GL/glew.h>

#include "widgets/qel_pivot.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/xml_numbers.h"
#include "widgets/qel_widget_xml.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>

#include <algorithm>
#include <set>

namespace {

// The selection, ordered by address.
std::set<qel_pivot*>& selection()
{
    // Built at first use and owns nothing: a pivot has to leave before it is destroyed, which its
    // destructor sees to.
    static std::set<qel_pivot*> pivots;
    return pivots;
}

constexpr int canvas_margin = 10;
constexpr float code_published = 100.0f;

bool shift_held()
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    return registry && registry->shift_down();
}

}  // namespace

float pivot_drag_delta(float pixels, float box_extent, float screen_extent, float pixel_factor)
{
    if (screen_extent == 0.0f) {
        return 0.0f;
    }
    // With 50 pixels of travel, a box 2 units wide that covers 100 pixels, and a factor of 0.5,
    // the result is 50 * (2 / 100) * 0.5 = 0.5 units.
    return pixels * (box_extent / screen_extent) * pixel_factor;
}

void move_selected_pivots(float dx, float dy)
{
    for (qel_pivot* pivot : selection()) {
        // Counted from the drag start, because dx is the travel since the press: with a start of
        // 0.4, events of 0.1 and then 0.3 end at 0.7, not 0.8.
        pivot->x = pivot->drag_start_x + dx;
        pivot->y = pivot->drag_start_y + dy;
        // Each pivot is clamped by itself, so a group can bunch up at an edge: starts 0.8 and 0.9
        // moved by 0.15 end at 0.95 and 1. Moving back within the same drag restores the spacing.
        if (pivot->confine) {
            pivot->x = std::clamp(pivot->x, 0.0f, 1.0f);
            pivot->y = std::clamp(pivot->y, 0.0f, 1.0f);
        }
    }
}

void start_selected_pivots_drag()
{
    for (qel_pivot* pivot : selection()) {
        pivot->drag_start_x = pivot->x;
        pivot->drag_start_y = pivot->y;
    }
}

std::vector<qel_pivot*> selected_pivots()
{
    return std::vector<qel_pivot*>(selection().begin(), selection().end());
}

void clear_pivot_selection()
{
    selection().clear();
}

qel_pivot::qel_pivot(bool independent_pivot) : independent(independent_pivot ? 1 : 0)
{
    xposition.bind(this, &qel_pivot::set_x_from_remote);
    yposition.bind(this, &qel_pivot::set_y_from_remote);
    // Without a registry (tests of the pure logic) the children cannot be referred to.
    if (get_strong_count() > 0 && xposition.get_strong_count() > 0 && yposition.get_strong_count() > 0) {
        add_named_child("xposition", qel_ptr<qel_widget>(&xposition));
        add_named_child("yposition", qel_ptr<qel_widget>(&yposition));
    }
}

qel_pivot::~qel_pivot()
{
    // Otherwise the next group drag would write through a dangling pointer.
    unselect();
}

bool qel_pivot::is_selected() const
{
    return selection().count(const_cast<qel_pivot*>(this)) != 0;
}

void qel_pivot::select()
{
    selection().insert(this);
}

void qel_pivot::unselect()
{
    selection().erase(this);
}

void qel_pivot::on_pointer_event(const qel_pointer_event& event)
{
    qel_button::on_pointer_event(event);
    switch (event.code) {
    case qel_code_press:
        press_x = static_cast<float>(event.x);
        press_y = static_cast<float>(event.y);
        if (independent) {
            drag_start_x = x;
            drag_start_y = y;
            break;
        }
        // A press on a pivot already selected keeps the group, so that the whole group can be
        // dragged by it.
        if (!shift_held() && !is_selected()) {
            selection().clear();
        }
        selection().insert(this);
        // After the insert, so this pivot's start is recorded too.
        start_selected_pivots_drag();
        break;
    case qel_code_drag: {
        const int px = event.x;
        const int py = event.y;
        // Outside the margin the event is dropped, not clamped: on a canvas 800 wide x counts from
        // 10 to 790, and the pivot waits at its last place.
        if (px < canvas_margin || py < canvas_margin || px > event.canvas_width - canvas_margin ||
            py > event.canvas_height - canvas_margin) {
            break;
        }
        const qel_rect& r = get_screen_rect();
        const float dx = pivot_drag_delta(px - press_x, width(), r.x2 - r.x1, pixel_factor_x);
        const float dy = pivot_drag_delta(py - press_y, height(), r.y2 - r.y1, pixel_factor_y);
        if (independent) {
            x = drag_start_x + dx;
            y = drag_start_y + dy;
        } else {
            move_selected_pivots(dx, dy);
        }
        break;
    }
    default:
        break;
    }
}

void qel_pivot::set_state(wxRealPoint state)
{
    // z and scale are not part of the history and stay as they are.
    x = static_cast<float>(state.x);
    y = static_cast<float>(state.y);
}

void qel_pivot::publish_position()
{
    if (qel_widget* target = listener.get()) {
        target->on_command(static_cast<float>(listener_index), get_value(), 0.0f, code_published);
    }
    // Naming the base class bypasses an override in the forwarder, so the value does not come back
    // through set_x_from_remote. With x 0.25 and offset 0.5 the child shows 0.75, and
    // set_x_from_remote(0.75) would lead back to 0.25.
    xposition.qel_widget::set_value(static_cast<float>(x + x_offset));
    yposition.qel_widget::set_value(static_cast<float>(y + y_offset));
}

void qel_pivot::undo()
{
    if (history_empty()) {
        return;
    }
    qel_undoable<wxRealPoint>::undo();
    tell_listener(0.0f, 1.0f);
}

void qel_pivot::redo()
{
    qel_undoable<wxRealPoint>::redo();
}

void qel_pivot::on_press()
{
    // Gives the first drag a state to go back to: the press stores the start and on_release the
    // end. Later presses find a history and add nothing.
    if (history_empty()) {
        push_state(this);
    }
}

void qel_pivot::on_release()
{
    push_state(this);
}

void qel_pivot::draw_handle(float w, float h)
{
    glPushMatrix();
    // An exception from drawing must not leave the pushed matrix behind, or whatever is drawn next
    // would inherit this transform.
    try {
        glTranslatef(x, y, z);
        glScalef(scale, scale, 1.0f);
        if (!independent) {
            glcolor::set_color(is_selected() ? rgba_color(1.0, 1.0, 0.0, 1.0) : rgba_color(0.75, 0.75, 0.75, 1.0));
        }
        GLfloat before[16];
        GLfloat after[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, before);
        scale_to_pixels(w, h);
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        // Elements 0 and 5 of the column-major matrix are the x and y scale. A change from 2 to
        // 0.5 gives the factor 0.25; a scale of 0 gives 0, which blocks dragging along that axis.
        pixel_factor_x = before[0] != 0.0f ? after[0] / before[0] : 0.0f;
        pixel_factor_y = before[5] != 0.0f ? after[5] / before[5] : 0.0f;
        const GLboolean tex2d = glIsEnabled(GL_TEXTURE_2D);
        const GLboolean texrect = glIsEnabled(GL_TEXTURE_RECTANGLE);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE);
        qel_widget::draw();
        if (tex2d) {
            glEnable(GL_TEXTURE_2D);
        }
        if (texrect) {
            glEnable(GL_TEXTURE_RECTANGLE);
        }
        draw_crosshair();
    } catch (...) {
        glPopMatrix();
        throw;
    }
    glPopMatrix();
}

void qel_pivot::draw_outline(float w, float h)
{
    glPushMatrix();
    glTranslatef(x, y, z);
    glScalef(scale, scale, 1.0f);
    // Records no pixel factors, so a pivot shown only as an outline does not follow a drag.
    scale_to_pixels(w, h);
    const GLboolean tex2d = glIsEnabled(GL_TEXTURE_2D);
    const GLboolean texrect = glIsEnabled(GL_TEXTURE_RECTANGLE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE);
    qel_widget::draw_box_outline();
    if (tex2d) {
        glEnable(GL_TEXTURE_2D);
    }
    if (texrect) {
        glEnable(GL_TEXTURE_RECTANGLE);
    }
    glPopMatrix();
}

void qel_pivot::draw_crosshair()
{
    if (!(horizontal_guide || vertical_guide) || !is_pointer_over()) {
        return;
    }
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_LINE_STIPPLE);
    glcolor::set_color(rgba_color(0.6, 0.0, 0.0, 1.0));
    glLineStipple(1, 0xF0F0);
    glBegin(GL_LINES);
    if (vertical_guide) {
        const float cx = x1 + width() / 2.0f;
        glVertex2f(cx, -1000.0f);
        glVertex2f(cx, 1000.0f);
    }
    if (horizontal_guide) {
        const float cy = y1 + height() / 2.0f;
        glVertex2f(-1000.0f, cy);
        glVertex2f(1000.0f, cy);
    }
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    glDisable(GL_LINE_SMOOTH);
}

void qel_pivot::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        log_printf("qel_pivot::save_xml - no parent element; widget %s not saved", format_saved_id(id).c_str());
        return;
    }
    TiXmlElement element("Pivot");
    xml_set_double_attribute(&element, "scale", scale);
    xml_set_double_attribute(&element, "transX", x);
    xml_set_double_attribute(&element, "transY", y);
    xml_set_double_attribute(&element, "transZ", z);
    qel_button::save_xml(&element);
    // InsertEndChild stores a copy, so the element has to be complete, button included, before
    // this line.
    parent->InsertEndChild(element);
}

void qel_pivot::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        log_printf("qel_pivot::load_xml - no element; widget %s keeps its state", format_saved_id(id).c_str());
        return;
    }
    double v = 0.0;
    // A missing attribute leaves its field as it is.
    if (xml_double_attribute(element, "scale", &v)) {
        scale = static_cast<float>(v);
    }
    if (xml_double_attribute(element, "transX", &v)) {
        x = static_cast<float>(v);
    }
    if (xml_double_attribute(element, "transY", &v)) {
        y = static_cast<float>(v);
    }
    if (xml_double_attribute(element, "transZ", &v)) {
        z = static_cast<float>(v);
    }
    if (const TiXmlElement* button = element->FirstChildElement("Button")) {
        qel_button::load_xml(button, base);
    }
}
