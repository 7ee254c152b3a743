/*
 * Draws a pressable box, follows its pointer states and reports to one listener. Pointer events
 * and new values both end in tell_listener, which passes them on through on_command. Drawing takes
 * the current GL colour as its input, so a caller sets the colour first and sets it again before
 * the outline, as draw_widget_face does. Saving nests the widget's own data inside the button's
 * element, and loading sends the value through set_value, so the listener hears of it.
 */
#include <GL/glew.h>

#include "widgets/qel_button.h"

#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/xml_numbers.h"
#include "widgets/qel_widget_xml.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <tinyxml.h>

namespace {

// Adds the same amount to red, green and blue and keeps alpha; a negative amount darkens. Nothing
// is clamped here.
rgba_color brighter(const rgba_color& c, double d)
{
    return rgba_color(c.r + d, c.g + d, c.b + d, c.a);
}

}  // namespace

qel_button::qel_button()
{
    qel_button::set_value(0.0f);
}

void qel_button::tell_listener(float value, float code)
{
    if (qel_widget* target = listener.get()) {
        target->on_command(static_cast<float>(listener_index), value, 0.0f, code);
    }
}

void qel_button::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    // The listener is told before the switch below, so on a release the button's hovered still
    // holds its old value while on_command runs.
    tell_listener(get_value(), static_cast<float>(event.code));
    switch (event.code) {
    case qel_code_press:
        pressed = 1;
        break;
    case qel_code_release: {
        pressed = 0;
        hovered = 0;
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        if (!registry) {
            break;
        }
        qel_widget* over = registry->hovered.get();
        qel_io_mapping_drop* map = io_mapping_drop_seam.get();
        if (over && over != this && over->type_id() == io_map_facet_type && map) {
            map->create_mapping_from_drop(registry->hovered, qel_ptr<qel_widget>(this));
        }
        break;
    }
    case qel_code_elsewhere:
        hovered = 0;
        break;
    case qel_code_hover:
        // Only the first hover event of a stay stamps the time. A release clears hovered, so the
        // next hover event stamps it anew.
        if (!hovered) {
            hovered = 1;
            hover_time = frame_time.load();
        }
        break;
    default:
        break;
    }
}

void qel_button::draw()
{
    rgba_color c = glcolor::current();
    if (pressed && feedback) {
        c = brighter(c, 0.25);
    }
    glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 0.0));
    qel_widget::draw();
    // The default shade of 25 gives 25 / 255, about 0.1 less in each colour channel along y1.
    const float s = shade / 255.0f;
    glDisable(GL_DEPTH_TEST);
    glBegin(GL_QUADS);
    glcolor::set_color(c);
    glVertex2f(x1, y2);
    glVertex2f(x2, y2);
    glcolor::set_color(brighter(c, -s));
    glVertex2f(x2, y1);
    glVertex2f(x1, y1);
    glEnd();
    glEnable(GL_DEPTH_TEST);
}

void qel_button::draw_box_outline()
{
    const rgba_color c = glcolor::current();
    double light = 0.2;
    double dark = -0.2;
    if (pressed && feedback) {
        light = -0.04;
        dark = 0.04;
    }
    depth_offset depth;
    advance_depth_offset(depth);
    glBegin(GL_LINES);
    glcolor::set_color(brighter(c, light));
    glVertex2f(x1, y1);
    glVertex2f(x1, y2);
    glVertex2f(x1, y2);
    glVertex2f(x2, y2);
    glcolor::set_color(brighter(c, dark));
    glVertex2f(x2, y2);
    glVertex2f(x2, y1);
    glVertex2f(x2, y1);
    glVertex2f(x1, y1);
    glEnd();
    rewind_depth_offset(depth);
}

void qel_button::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        log_printf("qel_button::save_xml - no parent element; widget %s not saved", format_saved_id(id).c_str());
        return;
    }
    TiXmlElement element("Button");
    xml_set_double_attribute(&element, "value", get_value());
    qel_widget::save_xml(&element);
    // TinyXML inserts a copy, so the element must be complete before this call.
    parent->InsertEndChild(element);
}

void qel_button::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        log_printf("qel_button::load_xml - no element; widget %s keeps its state", format_saved_id(id).c_str());
        return;
    }
    double x = 0.0;
    xml_double_attribute(element, "value", &x);
    // Called whatever the read above returned, with x starting at 0.
    set_value(static_cast<float>(x));
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget")) {
        qel_widget::load_xml(inner, base);
    }
}

void qel_button::set_value(float x)
{
    qel_widget::set_value(x);
    const float v = get_value();
    tell_listener(v, v > 0.01f ? 0.0f : 1.0f);
}

void draw_widget_face(qel_widget& widget)
{
    const rgba_color c = glcolor::current();
    widget.draw();
    glcolor::set_color(c);
    widget.draw_box_outline();
}
