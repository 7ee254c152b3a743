/*
 * Turns pointer events, wheel steps and loaded documents into a widget value, tells a listener
 * about it and draws it as a bar or a thumb. Pointer positions become fractions along the longer
 * side of the screen rectangle; a slider stores them directly, while a scroll bar scales them by
 * its thumb size and hands them to an animator. Value changes pass through the slider's common
 * setter, on top of which the layer slider adds chaining under a global guard. Scroll bars share
 * one wheel target, so a wheel step moves only that one. Drawing takes the caller's current colour
 * as its base and sets it again at the end.
 */
#include <GL/glew.h>

#include "widgets/qel_slider.h"

#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/singleton.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/xml_numbers.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_route.h"
#include "widgets/qel_valueanimator.h"
#include "widgets/qel_widget_xml.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_colours.h"
#include "widgets/widget_seams.h"

#include <GL/glu.h>
#include <wx/event.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int layer_type = 6;

// Alpha stays as it is. A slider drawn in grey 0.35 gets a background of 0.55 while highlighted
// and an outline of 0.65.
rgba_color lighter(const rgba_color& c, double d)
{
    return rgba_color(c.r + d, c.g + d, c.b + d, c.a);
}

const rgba_color orange(1.0, 0.6314, 0.0, 1.0);
using widget_colours::dark_red;

// Writing the three together keeps a box that equals its hover box equal, so a resize does not end
// the highlight.
void set_three_boxes_x2(qel_slider& s, float x)
{
    s.x2 = x;
    s.hover_box.x2 = x;
    s.rest_box.x2 = x;
}

void set_three_boxes_y2(qel_slider& s, float y)
{
    s.y2 = y;
    s.hover_box.y2 = y;
    s.rest_box.y2 = y;
}

// The disc the scroll bars draw their rounded ends with: made on first use, kept for the life of
// the program.
GLUquadric* scrollbar_disc()
{
    static GLUquadric* disc = gluNewQuadric();
    return disc;
}

// Half a disc of radius r around (x, y), 20 slices; the angle is measured clockwise from +y.
void half_disc(float x, float y, float r, double start_angle)
{
    GLUquadric* disc = scrollbar_disc();
    // The quadric is null when GLU could not allocate it; the bar then keeps its rectangle and
    // loses only its round ends.
    if (!disc || r <= 0.0f) {
        return;
    }
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    gluPartialDisk(disc, 0.0, r, 20, 1, start_angle, 180.0);
    glPopMatrix();
}

// A rectangle along one axis with half discs at both ends: horizontal from a to b along x at
// height lo..hi, or vertical from a to b along y at width lo..hi.
void rounded_bar(bool along_x, float a, float b, float lo, float hi)
{
    // The discs reach r beyond a and b, so callers shorten the span first: with lo 0 and hi 1, a
    // span of 0.5 to 9.5 fills 0 to 10.
    const float r = (hi - lo) / 2.0f;
    const float mid = lo + r;
    if (along_x) {
        glRectf(a, lo, b, hi);
        // A sweep of 180 degrees clockwise from 180 covers the left side and from 0 the right;
        // below, 90 covers the bottom and 270 the top.
        half_disc(a, mid, r, 180.0);
        half_disc(b, mid, r, 0.0);
    } else {
        glRectf(lo, a, hi, b);
        half_disc(mid, a, r, 90.0);
        half_disc(mid, b, r, 270.0);
    }
}

// Not owned. The destructor of a scroll bar clears it, so it does not outlive the scroll bar it
// points to.
qel_scrollbar* wheel_target = nullptr;

}  // namespace

bool layer_chaining_guard = false;

float pointer_fraction(const qel_pointer_event& event)
{
    // In doubles, so that a pointer at 90 of 100 pixels reads 0.9 and not 0.899.
    const qel_rect& r = event.target_rect;
    // Absolute extents here and the smaller corner below accept a rectangle whose corners are
    // swapped.
    const double width = std::fabs(static_cast<double>(r.x2) - r.x1);
    const double height = std::fabs(static_cast<double>(r.y2) - r.y1);
    double f = 0.0;
    // A square rectangle is read along y, because only a strictly greater width selects x.
    if (height < width) {
        f = (event.x - std::min<double>(r.x1, r.x2)) / width;
    } else if (height > 0.0) {
        f = (event.y - std::min<double>(r.y1, r.y2)) / height;
    }
    // Neither extent: no direction to read, and nothing to divide by.
    if (!(f > 0.0)) {
        return 0.0f;
    }
    if (f > 1.0) {
        f = 1.0;
    }
    return static_cast<float>(std::floor(f * 1000.0) / 1000.0);
}

// Slider.

qel_slider::qel_slider()
{
    // The base setter is called by name, so the starting value is stored without notifying a
    // listener.
    qel_widget::set_value(0.5f);
}

void qel_slider::set_x2(float x)
{
    set_three_boxes_x2(*this, x);
}

void qel_slider::set_y2(float y)
{
    set_three_boxes_y2(*this, y);
}

void qel_slider::set_box(float left, float bottom, float right, float top)
{
    qel_widget::set_box(left, bottom, right, top);
    // With the hover box equal to the box, the slider counts as highlighted and takes a press at
    // once. An owner that wants growth under the pointer has to set its hover box after this call.
    hover_box = qel_slider_box{left, bottom, right, top};
    rest_box = hover_box;
}

void qel_slider::mark_hovered()
{
    qel_widget::mark_hovered();
    const qel_slider_box box = get_box();
    // When hovering is marked a second time the box already is the hover box; saving it then would
    // lose the size to return to.
    if (box != hover_box) {
        rest_box = box;
    }
    qel_widget::set_box(hover_box.x1, hover_box.y1, hover_box.x2, hover_box.y2);
}

void qel_slider::on_hover_timeout()
{
    // The rest box starts out all 0, and returning to it would collapse a slider that was never
    // laid out.
    if (rest_box.x2 - rest_box.x1 > 0.0f && rest_box.y2 - rest_box.y1 > 0.0f) {
        qel_widget::set_box(rest_box.x1, rest_box.y1, rest_box.x2, rest_box.y2);
    }
}

bool qel_slider::is_highlighted()
{
    return get_box() == hover_box;
}

void qel_slider::tell_listener_of_event(int32_t code)
{
    if (qel_widget* target = listener.get()) {
        target->on_command(static_cast<float>(listener_index), get_value(), 0.0f, static_cast<float>(code));
    }
}

void qel_slider::release_over_hovered()
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    qel_widget* over = registry ? registry->hovered.get() : nullptr;
    // Without a registry the release counts as one over this slider.
    if (!over || over == this) {
        mark_hovered();
        return;
    }
    const int type = over->type_id();
    if (type == slider_type || type == scrollbar_type) {
        connect_route_to_hovered(*this);
    } else if (type == io_map_facet_type) {
        if (qel_io_mapping_drop* map = io_mapping_drop_seam.get()) {
            map->create_mapping_from_drop(registry->hovered, qel_ptr<qel_widget>(this));
        }
    }
}

void qel_slider::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    // The listener hears of the event before the switch below acts on it, so on a press or drag
    // get_value still gives the value from before the pointer's change. The change follows as a
    // second command from set_slider_value.
    tell_listener_of_event(event.code);
    switch (event.code) {
    case qel_code_press:
    case qel_code_drag:
        if (is_highlighted()) {
            // The call is virtual: on a layer slider a drag also reaches the chained layers.
            set_value(pointer_fraction(event));
        }
        break;
    case qel_code_release:
        release_over_hovered();
        break;
    case qel_code_double_click:
        reset_value();
        break;
    case qel_code_press_elsewhere:
        on_hover_timeout();
        break;
    default:
        break;
    }
}

void qel_slider::draw()
{
    const rgba_color caller = glcolor::current();
    const rgba_color background = is_highlighted() ? lighter(caller, 0.2) : caller;
    depth_offset depth;
    glcolor::set_color(background);
    qel_widget::draw();
    // The shapes lie in one plane, so the depth offset is advanced between them as they are
    // layered; the rewind at the end takes the steps back for the caller.
    advance_depth_offset(depth);
    const float v = static_cast<float>(value);
    if (horizontal) {
        const float m = 0.1f * (y2 - y1);
        const float x = x1 + v * (x2 - x1);
        glcolor::set_color(orange);
        glRectf(x1, y1 + m, x, std::max(y2 - m, 0.0f));
        advance_depth_offset(depth);
        glcolor::set_color(dark_red);
        glBegin(GL_LINES);
        glVertex2f(x, y1 + m);
        glVertex2f(x, y2 - m);
        glEnd();
        advance_depth_offset(depth);
        if (is_pointer_over()) {
            double lo = 0.0;
            double hi = 1.0;
            get_range(lo, hi);
            char number[64];
            // Uses the range of get_range, as the history does: with a range of -1 to 1, a value
            // of 0.25 prints -0.5000.
            std::snprintf(number, sizeof number, "%.4f", lo + (hi - lo) * value);
            glcolor::set_color(rgba_color(1.0));
            glRasterPos2f(x1, y1);
            const qel_rect& r = get_screen_rect();
            print_gl_text_in_box(number, 8, 0, r.x1, r.y1, r.x2, r.y2);
            advance_depth_offset(depth);
        }
    } else {
        const float w = x2 - x1;
        const float inset = 0.1f * w * w;
        glcolor::set_color(orange);
        glRectf(x1 + inset, y1, x2 - inset, y1 + v * (y2 - y1));
        advance_depth_offset(depth);
    }
    glcolor::set_color(lighter(background, 0.1));
    draw_box_outline();
    rewind_depth_offset(depth);
    glcolor::set_color(caller);
}

void qel_slider::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        log_printf("qel_slider::save_xml - no parent element; widget %s not saved", format_saved_id(id).c_str());
        return;
    }
    TiXmlElement element("Slider");
    xml_set_double_attribute(&element, "value", value);
    // Written only when they differ from the defaults; load_xml leaves loval and hival as they are
    // when the attribute is missing.
    if (loval != 0.0f) {
        xml_set_double_attribute(&element, "loval", loval);
    }
    if (hival != 1.0f) {
        xml_set_double_attribute(&element, "hival", hival);
    }
    qel_widget::save_xml(&element);
    // TinyXML inserts a copy, so the local element may go out of scope.
    parent->InsertEndChild(element);
}

void qel_slider::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        log_printf("qel_slider::load_xml - no element; widget %s keeps its state", format_saved_id(id).c_str());
        return;
    }
    double x = 0.0;
    if (xml_double_attribute(element, "value", &x)) {
        // This is the raw value that save_xml wrote, not the result of get_value, so storing it
        // does not need loval and hival first. The listener is notified as for any other change.
        set_value(static_cast<float>(x));
    }
    if (xml_double_attribute(element, "loval", &x)) {
        loval = static_cast<float>(x);
    }
    if (xml_double_attribute(element, "hival", &x)) {
        hival = static_cast<float>(x);
    }
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget")) {
        qel_widget::load_xml(inner, base);
    }
}

float qel_slider::get_value()
{
    // With loval 10 and hival 20, a value of 0.25 gives 12.5. The setters take the unscaled 0.25.
    return loval + (hival - loval) * static_cast<float>(value);
}

void qel_slider::set_slider_value(float x)
{
    qel_widget::set_value(x);
    if (qel_widget* target = listener.get()) {
        // The value argument is 0 here, unlike in tell_listener_of_event: a listener has to read
        // the new value from the slider.
        target->on_command(static_cast<float>(listener_index), 0.0f, 0.0f, static_cast<float>(qel_code_remote));
    }
}

void qel_slider::set_value(float x)
{
    set_slider_value(x);
}

void qel_slider::on_press()
{
    // Without this the value before the first change would never be in the history.
    if (history_empty()) {
        push_state(this);
    }
}

void qel_slider::on_release()
{
    push_state(this);
}

double qel_slider::get_state()
{
    double lo = 0.0;
    double hi = 1.0;
    get_range(lo, hi);
    return lo + (hi - lo) * value;
}

void qel_slider::set_state(double state)
{
    double lo = 0.0;
    double hi = 1.0;
    get_range(lo, hi);
    // Inverse of get_state: with a range of 2 to 10, a state of 4 gives (4 - 2) / 8 = 0.25. Going
    // through set_value lets undo and redo reach the listener and, on a layer slider, the chained
    // layers.
    set_value(static_cast<float>((state - lo) / (hi - lo)));
}

// Scroll bar.

qel_scrollbar* get_wheel_target()
{
    return wheel_target;
}

void set_wheel_target(qel_scrollbar* scrollbar)
{
    wheel_target = scrollbar;
}

qel_scrollbar::qel_scrollbar()
{
    // Its name (tooltip) until its owner gives it one of its own.
    label = "drag to scroll";
    Singleton<qel_eventdistributor<wxMouseEvent>>::get_instance()->add_receiver(this);
}

qel_scrollbar::~qel_scrollbar()
{
    {
        // The inner scope drops this temporary reference before the one held since construction is
        // released below.
        singleton_ref<qel_eventdistributor<wxMouseEvent>> receivers;
        receivers->remove_receiver(this);
    }
    // Whichever scroll bar held it.
    wheel_target = nullptr;
    // The reference taken by the constructor.
    Singleton<qel_eventdistributor<wxMouseEvent>>::release_instance();
}

void qel_scrollbar::set_page_ratio(int visible, int total)
{
    if (total < 1) {
        return;
    }
    visible_amount = static_cast<float>(visible);
    total_amount = static_cast<float>(total);
    // 10 visible of 40 give 0.25. The lower bound keeps the thumb of a long list large enough to
    // grab (1 of 100 gives 0.1), and the upper one covers lists that fit entirely.
    thumb_ratio = std::min(1.0f, std::max(0.1f, visible_amount / total_amount));
}

float qel_scrollbar::map_through_anchor(float x) const
{
    // A thumb that fills the track has no way to travel, and the divisor below would be 0.
    if (thumb_ratio == 1.0f) {
        return x;
    }
    // The thumb travels only 1 - thumb_ratio of the track, so pointer movement is stretched by
    // that share: with ratio 0.25 and anchor 0.5, a pointer at 0.65 gives 0.5 + 0.15 / 0.75 = 0.7.
    // At the anchor itself the result is the anchor.
    return press_anchor + (x - press_anchor) / (1.0f - thumb_ratio);
}

void qel_scrollbar::set_value(float x)
{
    qel_slider::set_value(x);
}

void qel_scrollbar::set_pointer_value(float x)
{
    set_value(map_through_anchor(x));
}

void qel_scrollbar::jump_to_pointer(const qel_pointer_event& event)
{
    // The value is not set here: the animator gets the current value as its start and the mapped
    // pointer position as its goal.
    get_animator().start(static_cast<double>(frame_time.load()), get_value(),
                         map_through_anchor(pointer_fraction(event)), 0.0, 0.0, 1);
}

void qel_scrollbar::on_pointer_event(const qel_pointer_event& event)
{
    // Calls the widget's handler and not the slider's, which would set the value on a press and
    // connect routes on a release. Here a press only stores the anchor for the drags that follow.
    qel_widget::on_pointer_event(event);
    tell_listener_of_event(event.code);
    switch (event.code) {
    case qel_code_press:
        press_anchor = pointer_fraction(event);
        break;
    case qel_code_drag:
        jump_to_pointer(event);
        break;
    case qel_code_release:
    case qel_code_hover:
        wheel_target = this;
        break;
    case qel_code_press_elsewhere:
        if (wheel_target == this) {
            wheel_target = nullptr;
        }
        break;
    default:
        break;
    }
}

void qel_scrollbar::wheel_step(int rotation)
{
    // Scroll bars join the wheel receivers when they are made, so this test keeps the others
    // still.
    if (rotation == 0 || wheel_target != this) {
        return;
    }
    // Relies on get_value and the raw value being the same, which holds while loval is 0 and hival
    // is 1.
    set_value(get_value() + (rotation > 0 ? 0.1f : -0.1f));
}

void qel_scrollbar::receive(wxMouseEvent event)
{
    wheel_step(event.GetWheelRotation());
}

void qel_scrollbar::draw()
{
    const rgba_color caller = glcolor::current();
    const float w = x2 - x1;
    const float h = y2 - y1;
    const float rx = w / 2.0f;
    const float ry = h / 2.0f;
    const bool along_x = horizontal != 0;
    const float v = static_cast<float>(value);
    depth_offset depth;

    // The base drawing runs in transparent black; the visible track is the rounded bar painted
    // after it.
    glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 0.0));
    qel_widget::draw();
    advance_depth_offset(depth);

    glcolor::set_color(caller);
    if (along_x) {
        rounded_bar(true, x1 + ry, x2 - ry, y1, y2);
    } else {
        rounded_bar(false, y1 + rx, y2 - rx, x1, x2);
    }
    advance_depth_offset(depth);

    if (visible_amount == 0.0f) {
        glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT);
        glEnable(GL_LINE_SMOOTH);
        glcolor::set_color(dark_red);
        glBegin(GL_LINES);
        if (along_x) {
            // The marker stays clear of the round ends: on a track 10 wide and 1 high it moves
            // from 0.5 to 9.5.
            const float x = x1 + ry + v * (w - 2.0f * ry);
            glVertex2f(x, y1 + 0.2f * h);
            glVertex2f(x, y2 - 0.2f * h);
        } else {
            const float y = y1 + rx + v * (h - w);
            glVertex2f(x1 + 0.2f * w, y);
            glVertex2f(x2 - 0.2f * w, y);
        }
        glEnd();
        glPopAttrib();
    } else {
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        // The capture keeps the thumb dark during a drag that has left the scroll bar.
        const bool held = registry && registry->captured.get() == this;
        const double scale = (held || is_pointer_over()) ? 0.4 : 0.7;
        glcolor::set_color(rgba_color(caller.r * scale, caller.g * scale, caller.b * scale, 1.0));
        if (along_x) {
            const float b = y1 + 0.1f * h;
            const float t = y2 - 0.1f * (y2 - b);
            // The thumb's share starts here: on a track from 0 to 10 with ratio 0.25, a value of
            // 0.5 gives 3.75, and the share ends at 6.25.
            const float s = x1 + v * w * (1.0f - thumb_ratio);
            const float k = (t - b) / 2.0f;
            // The discs add k at both ends, so an inset of 1.25 k leaves a gap of a quarter k
            // inside the share.
            rounded_bar(true, s + 1.25f * k, s + thumb_ratio * w - 1.25f * k, b, t);
        } else {
            const float b = x1 + 0.1f * w;
            const float t = x2 - 0.1f * (x2 - b);
            const float s = y1 + v * h * (1.0f - thumb_ratio);
            const float k = (t - b) / 2.0f;
            rounded_bar(false, s + 1.25f * k, s + thumb_ratio * h - 1.25f * k, b, t);
        }
    }
    advance_depth_offset(depth);
    rewind_depth_offset(depth);
    glcolor::set_color(caller);
}

// Layer slider.

void qel_layerslider::set_listener(const qel_ptr<qel_widget>& widget, int index)
{
    qel_slider::set_listener(widget, index);
    qel_widget* w = widget.get();
    // A listener of another type clears the layer, so no earlier layer stays behind.
    layer = (w && w->type_id() == layer_type) ? widget : qel_ptr<qel_widget>();
}

void qel_layerslider::set_value(float x)
{
    // The own value is stored and the listener told first, so the chain starts from the finished
    // change.
    qel_slider::set_value(x);
    if (layer_chaining_guard) {
        return;
    }
    // Sliders set during the chaining come back through this method and return at the test above;
    // without the guard they would chain in turn. Only the outermost call clears it.
    layer_chaining_guard = true;
    if (qel_track* track = owning_track.get()) {
        if (qel_layer_chain* chain = layer_chain_seam.get()) {
            chain->chain_layer_change(track, layer.get(), this);
        }
    }
    layer_chaining_guard = false;
}

// Extended slider.

qel_slider_ext::qel_slider_ext()
{
    spin.set_target(qel_ptr<qel_widget>(this));
    horizontal = 1;
    set_box(0.0f, 0.0f, 1.0f, 1.0f);
    label_rect = get_box();
    // Splits 20 into a label of 8, a slider of 7 and a spin control of 5.
    set_x2(20.0f);
}

void qel_slider_ext::set_x2(float w)
{
    w = std::max(w, 10.0f);
    label_rect.x2 = 0.4f * w;
    qel_slider::set_x2(0.35f * w);
    // Puts the slider's top back to 1, so another height has to be set with set_y2 after the
    // width.
    qel_slider::set_y2(1.0f);
    spin.set_x2(0.25f * w);
}

void qel_slider_ext::set_y2(float y)
{
    qel_slider::set_y2(y);
    spin.set_y2(y);
}

float qel_slider_ext::width() const
{
    return label_width() + (x2 - x1) + spin.width();
}

void qel_slider_ext::set_minimum(float lo)
{
    // The order matters when both ends move: from 0..1 to 5..10, set_maximum(10) has to come
    // first, or the low end stops at 1. Moving down to -10..-5 needs set_minimum first.
    loval = std::min(lo, hival);
}

void qel_slider_ext::set_maximum(float hi)
{
    hival = std::max(hi, loval);
}

void qel_slider_ext::draw()
{
    // The number field beside the slider goes by the slider's name.
    if (spin.get_label().empty()) {
        spin.qel_widget::label = get_label().empty() ? label_text : get_label();
    }
    const rgba_color caller = glcolor::current();
    const float label = label_width();
    depth_offset depth;

    glPushMatrix();
    // The slider's own box starts at its x1 without regard to the label, so the label's width is
    // added by translation. The spin control below is moved past both in the same way.
    glTranslatef(label, 0.0f, 0.0f);
    glcolor::set_color(rgba_color(0.35));
    qel_slider::draw();
    glPopMatrix();
    advance_depth_offset(depth);

    glcolor::set_color(rgba_color(0.35));
    glRectf(label_rect.x1, label_rect.y1, label_rect.x2, label_rect.y2);
    advance_depth_offset(depth);
    glcolor::set_color(rgba_color(0.95));
    glRasterPos2f(x1, y1);
    const qel_rect& r = get_screen_rect();
    print_gl_text_in_box(label_text, 8, 0, r.x1, r.y1, r.x2, r.y2);
    advance_depth_offset(depth);

    glPushMatrix();
    glTranslatef(label + (x2 - x1), 0.0f, 0.0f);
    glcolor::set_color(rgba_color(0.35));
    spin.draw();
    glPopMatrix();
    advance_depth_offset(depth);

    glPushAttrib(GL_ENABLE_BIT);
    // Without the depth test the outline is not hidden by the three parts it runs along; the
    // attribute stack restores the test.
    glDisable(GL_DEPTH_TEST);
    glcolor::set_color(rgba_color(0.75));
    glBegin(GL_LINE_LOOP);
    const float right = x1 + width();
    glVertex2f(x1, y1);
    glVertex2f(right, y1);
    glVertex2f(right, y2);
    glVertex2f(x1, y2);
    glEnd();
    glPopAttrib();
    rewind_depth_offset(depth);
    glcolor::set_color(caller);
}

void qel_slider_ext::load_xml(const TiXmlElement* element, int64_t base)
{
    // Saves the current box as the rest box when it differs from the hover box. After loading,
    // on_hover_timeout puts the rest box back over whatever box the document brought.
    mark_hovered();
    qel_slider::load_xml(element, base);
    on_hover_timeout();
}
