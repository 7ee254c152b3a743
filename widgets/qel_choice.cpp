/*
 * Implements on/off controls on top of the button: a click flips the value, qel_button::set_value
 * carries it to the listener, and drawing picks its look from is_on. Undo states are pushed by
 * on_press and on_release, while set_state applies one without pushing. The text button variant
 * joins two classes that share one button part, so it hides the shared listener while the toggle
 * half runs. Draws that stack layers advance a depth offset between them and rewind it at the end.
 */
#include <GL/glew.h>

#include "widgets/qel_choice.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/xml_numbers.h"
#include "widgets/qel_widget_xml.h"
#include "widgets/widget_colours.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

namespace {

using widget_colours::dark;
using widget_colours::light;
using widget_colours::dark_red;
const rgba_color white(1.0, 1.0, 1.0, 1.0);

}  // namespace

qel_choice::qel_choice()
{
    qel_choice::set_value(0.0f);
}

void qel_choice::on_pointer_event(const qel_pointer_event& event)
{
    if (event.code == qel_code_release) {
        // Truncation toward zero does the flip: 1 gives 0, 0 gives |-1| = 1, and 0.4 gives
        // trunc(-0.6), so 0. It runs before the button's handling because that reads get_value for
        // the listener.
        set_value(std::fabs(std::trunc(get_value() - 1.0f)));
    }
    qel_button::on_pointer_event(event);
}

void qel_choice::set_value(float x)
{
    qel_button::set_value(x);
}

void qel_choice::set_state(bool state)
{
    qel_button::set_value(state ? 1.0f : 0.0f);
}

void qel_choice::on_press()
{
    // The state at the first press goes in as a base, since on_release pushes only the later one;
    // without it the history would have no entry for where the control began.
    if (history_empty()) {
        push_state(this);
    }
}

void qel_choice::on_release()
{
    push_state(this);
}

void qel_choice::draw()
{
    qel_button::draw();
    if (!is_on()) {
        return;
    }
    depth_offset depth;
    advance_depth_offset(depth);
    // The cross is inset by a fifth of the shorter side: a 10 by 5 box gives 1 unit on each side.
    const float d = 0.2f * std::min(width(), height());
    glcolor::set_color(light);
    glEnable(GL_LINE_SMOOTH);
    glBegin(GL_LINES);
    glVertex2f(x1 + d, y1 + d);
    glVertex2f(x2 - d, y2 - d);
    glVertex2f(x1 + d, y2 - d);
    glVertex2f(x2 - d, y1 + d);
    glEnd();
    glDisable(GL_LINE_SMOOTH);
    rewind_depth_offset(depth);
}

void qel_choice::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        log_printf("qel_choice::save_xml - no parent element; widget %s not saved", format_saved_id(id).c_str());
        return;
    }
    TiXmlElement element("Choice");
    xml_set_double_attribute(&element, "value", value);
    qel_widget::save_xml(&element);
    parent->InsertEndChild(element);
}

void qel_choice::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        log_printf("qel_choice::load_xml - no element; widget %s keeps its state", format_saved_id(id).c_str());
        return;
    }
    double x = 0.0;
    // When the read fails the current state stays and the listener is told nothing, unlike in the
    // plain button.
    if (xml_double_attribute(element, "value", &x)) {
        set_value(static_cast<float>(x));
    }
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget")) {
        qel_widget::load_xml(inner, base);
    }
}

void qel_openpanelchoice::draw()
{
    depth_offset depth;
    qel_widget::draw();
    advance_depth_offset(depth);
    glRectf(x1, y1, x2, y2);
    advance_depth_offset(depth);
    draw_box_outline();
    advance_depth_offset(depth);

    const float w = width();
    const float h = height();
    // Corners are given as fractions of the box, so (0.5, 0.2) in a 100 by 20 box lands 50 right
    // of x1 and 4 above y1.
    const auto vertex = [&](float a, float b) { glVertex2f(x1 + a * w, y1 + b * h); };
    const auto triangle = [&](GLenum mode) {
        glBegin(mode);
        if (is_on()) {
            vertex(0.1f, 0.8f);
            vertex(0.9f, 0.8f);
            vertex(0.5f, 0.2f);
        } else {
            vertex(0.2f, 0.9f);
            vertex(0.8f, 0.5f);
            vertex(0.2f, 0.1f);
        }
        glEnd();
    };
    glcolor::set_color(dark);
    triangle(GL_TRIANGLES);
    advance_depth_offset(depth);
    glcolor::set_color(light);
    glEnable(GL_LINE_SMOOTH);
    triangle(GL_LINE_LOOP);
    glDisable(GL_LINE_SMOOTH);
    rewind_depth_offset(depth);
}

void qel_toggleabletextbutton::on_pointer_event(const qel_pointer_event& event)
{
    // The listener field is shared by both halves, so clearing it silences the toggle's own
    // reports. The copy puts it back on the normal path and after an exception, which would
    // otherwise leave the button without a listener.
    const qel_ptr<qel_widget> kept = listener;
    listener.release();
    try {
        qel_choice::on_pointer_event(event);
    } catch (...) {
        listener = kept;
        throw;
    }
    listener = kept;
    qel_textbutton::on_pointer_event(event);
}

void qel_toggleabletextbutton::draw()
{
    if (is_on()) {
        const rgba_color c = glcolor::current();
        // Dropping green and blue keeps red and alpha as they were, so a grey of 0.35 becomes a
        // red of 0.35.
        glcolor::set_color(rgba_color(c.r, 0.0, 0.0, c.a));
    }
    qel_textbutton::draw();
}

qel_mousesensitive_texture_button::qel_mousesensitive_texture_button(const std::string& normal,
                                                                     const std::string& hover,
                                                                     const std::string& when_on)
{
    load_button_pictures(normal, hover, when_on);
}

qel_mousesensitive_texture_button::qel_mousesensitive_texture_button(const std::string& picture)
{
    load_button_pictures(picture, picture, picture);
}

void qel_mousesensitive_texture_button::load_button_pictures(const std::string& normal, const std::string& hover,
                                                             const std::string& when_on)
{
    ui_picture_opener* opener = ui_picture_opener_seam.get();
    // On this return the constructors leave the three pointers at their null defaults, and draw
    // then shows nothing.
    if (!opener) {
        log_printf("qel_mousesensitive_texture_button::load_button_pictures - no media manager; %s not opened",
                   normal.c_str());
        return;
    }
    normal_picture = opener->open_ui_picture(normal, false);
    hover_picture = opener->open_ui_picture(hover, false);
    on_picture = opener->open_ui_picture(when_on, false);
}

void qel_mousesensitive_texture_button::draw()
{
    shown_picture = normal_picture;
    if (!shown_picture) {
        return;
    }
    depth_offset depth;
    advance_depth_offset(depth);
    glcolor::set_color(dark_red);
    qel_button::draw();
    if (is_pointer_over() && hover_picture) {
        shown_picture = hover_picture;
    }
    if (is_on() && on_picture) {
        shown_picture = on_picture;
    }
    int texture = static_cast<int>(shown_picture->ui_black_texture());
    shown_picture->upload_ui_frame(texture);
    advance_depth_offset(depth);
    // White leaves the picture's colours as they are where the texture is multiplied by the
    // current colour, GL's default.
    glcolor::set_color(white);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    float u = 0.0f;
    float v = 0.0f;
    shown_picture->ui_extents(u, v);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x1, y1);
    glTexCoord2f(0.0f, v);
    glVertex2f(x1, y2);
    glTexCoord2f(u, v);
    glVertex2f(x2, y2);
    glTexCoord2f(u, 0.0f);
    glVertex2f(x2, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    rewind_depth_offset(depth);
}
