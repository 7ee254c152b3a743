/*
 * Keeps a draggable pivot with a colour, texture coordinates and a list of animation states, and
 * reads and writes all of it as XML. Its position is relative to the owner element; the absolute
 * position is worked out on demand. Dragging, loading and the setters for colour and coordinates
 * end with publish_position. apply_state, the remote setters and set_absolute_position change the
 * pivot without that call.
 */
#include <GL/glew.h>

#include "keystone/qel_keystone2pivot.h"

#include "keystone/keystone_file_check.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2element.h"
#include "shell/color_helpers.h"
#include "shell/gl_state.h"
#include "shell/xml_numbers.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

namespace {

// Remote values may reach 0.5 beyond the range 0 to 1 on either side.
constexpr float remote_low = -0.5f;
constexpr float remote_high = 1.5f;

// The target keeps its value when the element is null or the text gives no finite number, so
// callers put the default there first.
void read_number(const TiXmlElement* element, const char* name, double& target)
{
    double value = 0.0;
    if (element && keystone_finite_number(element->Attribute(name), value)) {
        target = value;
    }
}

}  // namespace

// A plain pointer that does not keep the element alive. Null is allowed and counts as an owner at
// (0, 0).
qel_keystone2pivot::qel_keystone2pivot(qel_keystone2element* owner_element) : owner(owner_element) {}

qel_keystone2pivot::~qel_keystone2pivot() = default;

void qel_keystone2pivot::apply_state(float t)
{
    keystone_pivot_animateable state;
    // When no state can be worked out, colour and position stay as they are.
    if (!keystone_interpolate_states(states, t, state)) {
        return;
    }
    color = rgba_color(state.red, state.green, state.blue, state.alpha);
    x = float(state.x);
    y = float(state.y);
}

// Only returns the snapshot; adding it to the list is up to the caller. Texture coordinates are
// not part of a state.
keystone_pivot_animateable qel_keystone2pivot::capture_state()
{
    keystone_pivot_animateable state;
    state.x = x;
    state.y = y;
    state.red = color.r;
    state.green = color.g;
    state.blue = color.b;
    state.alpha = color.a;
    return state;
}

void qel_keystone2pivot::save_states_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    // Written even without states, as an empty element. InsertEndChild stores a copy, so each item
    // must be complete before it is inserted.
    TiXmlElement list("Animateable");
    for (const keystone_pivot_animateable& state : states) {
        TiXmlElement item("AnimateableState");
        xml_set_double_attribute(&item, "transX", state.x);
        xml_set_double_attribute(&item, "transY", state.y);
        write_color_element(rgba_color(state.red, state.green, state.blue, state.alpha), &item);
        list.InsertEndChild(item);
    }
    parent->InsertEndChild(list);
}

void qel_keystone2pivot::load_states_xml(const TiXmlElement* element)
{
    const TiXmlElement* list = element ? element->FirstChildElement("Animateable") : nullptr;
    const TiXmlElement* item = list ? list->FirstChildElement("AnimateableState") : nullptr;
    // From the first state on, every element counts, whatever its name.
    for (; item; item = item->NextSiblingElement()) {
        keystone_pivot_animateable state;
        // A state without a colour is white, without a position at the pivot's place.
        rgba_color c(1.0, 1.0, 1.0, 1.0);
        if (const TiXmlElement* color_element = item->FirstChildElement("color")) {
            read_color_attributes(color_element, c);
        }
        state.red = c.r;
        state.green = c.g;
        state.blue = c.b;
        state.alpha = c.a;
        // Set before reading, so that a missing or unusable attribute falls back to the pivot's
        // own position.
        state.x = x;
        state.y = y;
        read_number(item, "transX", state.x);
        read_number(item, "transY", state.y);
        states.push_back(state);
    }
}

void qel_keystone2pivot::on_pointer_event(const qel_pointer_event& event)
{
    if (event.code == qel_code_press) {
        select_object(this);
        if (qel_keystone2* keystone = current_keystone()) {
            keystone->open_pivot_page();
        }
    }
    // The base class handles the event before the position is published; the other way round, a
    // drag would publish the place from before the move.
    qel_pivot::on_pointer_event(event);
    if (event.code == qel_code_drag) {
        publish_position();
    }
}

void qel_keystone2pivot::draw()
{
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
    draw_handle(9.0f, 9.0f);
    // The outline lies 0.01 above the face so that the two do not compete for the same depth.
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(rgba_color(0.75, 0.75, 0.75, 1.0));
    draw_outline(9.0f, 9.0f);
    glPopMatrix();
}

void qel_keystone2pivot::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement element("Keystone2Pivot");
    xml_set_double_attribute(&element, "u_coord", u_coord);
    xml_set_double_attribute(&element, "v_coord", v_coord);
    write_color_element(color, &element);
    qel_pivot::save_xml(&element);
    save_states_xml(&element);
    // Stores a copy: anything added to the local element after this would be lost.
    parent->InsertEndChild(element);
}

void qel_keystone2pivot::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        return;
    }
    read_number(element, "u_coord", u_coord);
    read_number(element, "v_coord", v_coord);
    if (const TiXmlElement* color_element = element->FirstChildElement("color")) {
        read_color_attributes(color_element, color);
    }
    if (const TiXmlElement* pivot = element->FirstChildElement("Pivot")) {
        qel_pivot::load_xml(pivot, base);
    }
    // Must follow the "Pivot" child: states without a position take over x and y as they are now.
    load_states_xml(element);
    publish_position();
}

void qel_keystone2pivot::set_x_from_remote(float v)
{
    // A value that is no number leaves the pivot where it is.
    if (std::isfinite(v)) {
        // 2.0 becomes 1.5 and -3.0 becomes -0.5. An infinity is dropped by the test above, not
        // pulled to a bound.
        x = std::clamp(v, remote_low, remote_high);
    }
}

void qel_keystone2pivot::set_y_from_remote(float v)
{
    if (std::isfinite(v)) {
        y = std::clamp(v, remote_low, remote_high);
    }
}

void qel_keystone2pivot::set_color(const rgba_color& c)
{
    color = c;
    publish_position();
}

void qel_keystone2pivot::set_grid_coordinates(double s_value, double t_value)
{
    s = s_value;
    t = t_value;
    publish_position();
}

void qel_keystone2pivot::set_texture_coordinates(double u, double v)
{
    // Both values are set before the one call to publish, so no half-changed pair goes out;
    // set_u_coord and set_v_coord publish after each value.
    u_coord = u;
    v_coord = v;
    publish_position();
}

void qel_keystone2pivot::set_u_coord(double u)
{
    u_coord = u;
    publish_position();
}

void qel_keystone2pivot::set_v_coord(double v)
{
    v_coord = v;
    publish_position();
}

// An owner at (0.25, 0.5) and a pivot at (0.5, 0.25) give (0.75, 0.75).
std::pair<double, double> qel_keystone2pivot::get_absolute_position() const
{
    const double ox = owner ? owner->x : 0.0;
    const double oy = owner ? owner->y : 0.0;
    return {ox + x, oy + y};
}

void qel_keystone2pivot::set_absolute_position(double ax, double ay)
{
    // The reverse of get_absolute_position: 0.75 with the owner at 0.25 stores 0.5. The result is
    // not clamped to the remote range.
    x = float(ax - (owner ? owner->x : 0.0f));
    y = float(ay - (owner ? owner->y : 0.0f));
}

bool qel_keystone2pivot::owner_shows_construction() const
{
    // False without an owner.
    return owner && owner->show_construction;
}
