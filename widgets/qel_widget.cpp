/*
 * Implements the behaviour widgets share: box geometry, drawing, pointer reactions, a clamped
 * value with a display range, remote input and named children. During a picking frame the base
 * draw projects the box into window pixels and keeps the result in screen_rect, which the pointer
 * tests and the scissor use until it is recorded again. Remote input is decoded by
 * read_remote_value, stored through set_value and reported to the listener. The registry supplies
 * ids, the pointer position and the saved projection. GLEW must be included before any other
 * OpenGL header, so it stays first.
 */
#include <GL/glew.h>

#include "widgets/qel_widget.h"

#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <GL/glu.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>

namespace {

// The size of one pixel in canvas units.
double pixel_unit()
{
    // A canvas 1700 pixels wide gives 0.01 units per pixel; until a positive width is known, 900
    // pixels are assumed, which also keeps the division away from zero.
    const int w = canvas_width.load();
    return w > 0 ? 17.0 / w : 17.0 / 900.0;
}

wxPoint pointer_in_pixels()
{
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        return registry->pointer_position();
    }
    return wxPoint(0, 0);
}

// A double as the float argument of set_value; beyond the float range it becomes an infinity,
// which the value rules turn into 0 or 1 like the quotient it stands for.
float to_float_argument(double x)
{
    if (x > FLT_MAX) {
        return INFINITY;
    }
    if (x < -FLT_MAX) {
        return -INFINITY;
    }
    return static_cast<float>(x);
}

}  // namespace

// Leaves value untouched when it refuses, so a caller must look at the result before using it. The
// number is passed on unclamped.
qel_remote_value read_remote_value(const osc::ReceivedMessage& message, const std::string& text, float& value)
{
    if (message.ArgumentCount() == 0) {
        value = 1.0f;
        return qel_remote_value::no_argument;
    }
    auto argument = message.ArgumentsBegin();
    // A non-empty text means that the first argument was the string itself, so the number is
    // expected behind it; a message with the string alone ends at the check below and is refused.
    if (!text.empty()) {
        ++argument;
    }
    if (argument == message.ArgumentsEnd()) {
        return qel_remote_value::refused;
    }
    // The tag is tested first because the unchecked accessors do not verify the type themselves.
    switch (argument->TypeTag()) {
    case osc::FLOAT_TYPE_TAG:
        value = argument->AsFloatUnchecked();
        return qel_remote_value::number;
    case osc::INT32_TYPE_TAG:
        value = static_cast<float>(argument->AsInt32Unchecked());
        return qel_remote_value::number;
    default:
        return qel_remote_value::refused;
    }
}

qel_widget::qel_widget()
{
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        id = registry->allocate_widget_id(this);
    }
    // A new range record has both ends at 0, which would make every display value 0, so the ends
    // are set right away.
    ensure_range();
    range->lo = 0.0;
    range->hi = 1.0;
}

qel_widget::~qel_widget()
{
    // Must run while the route lists still exist: it walks them to take each live route out of the
    // widget at its other end.
    detach_routes();
    outgoing_routes.reset();
    incoming_routes.reset();
    animator.reset();
    conditional_callbacks.reset();
    condition_pattern.reset();
    named_children.reset();
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->unregister_widget(this);
    }
    // Whatever still refers to this widget (no registry, or a strong pointer held elsewhere) is
    // emptied here.
    detach_all();
}

void qel_widget::set_x2(float x)
{
    x2 = x;
}

void qel_widget::set_y2(float y)
{
    y2 = y;
}

float qel_widget::width() const
{
    return x2 - x1;
}

float qel_widget::height() const
{
    return y2 - y1;
}

void qel_widget::set_box(float left, float bottom, float right, float top)
{
    x1 = left;
    y1 = bottom;
    x2 = right;
    y2 = top;
}

void qel_widget::translate_by_width(float a, float b)
{
    // With a box 2 units wide, a = 1 and b = 0.1 move the origin by 2.1 units, one box width plus
    // a gap.
    glTranslatef(width() * a + b, 0.0f, 0.0f);
}

void qel_widget::translate_by_height(float a, float b)
{
    glTranslatef(0.0f, width() * a + b, 0.0f);
}

void qel_widget::mark_hovered()
{
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->mark_hovered(this, frame_time.load());
    }
}

void qel_widget::on_hover_timeout() {}

bool qel_widget::is_highlighted()
{
    return false;
}

void qel_widget::set_enabled(bool flag)
{
    enabled = flag ? 1 : 0;
}

bool qel_widget::is_pointer_near()
{
    const wxPoint p = pointer_in_pixels();
    // The projected corners may come in either order, so they are sorted before the margin is
    // added; otherwise a flipped box would shrink instead of grow.
    const float left = std::min(screen_rect.x1, screen_rect.x2) - 20.0f;
    const float right = std::max(screen_rect.x1, screen_rect.x2) + 20.0f;
    const float bottom = std::min(screen_rect.y1, screen_rect.y2) - 20.0f;
    const float top = std::max(screen_rect.y1, screen_rect.y2) + 20.0f;
    const float x = static_cast<float>(p.x);
    const float y = static_cast<float>(p.y);
    return left <= x && x <= right && bottom <= y && y <= top;
}

bool qel_widget::is_pointer_over()
{
    const wxPoint p = pointer_in_pixels();
    return screen_rect.contains(static_cast<float>(p.x), static_cast<float>(p.y));
}

bool qel_widget::drop_file(const std::string& file_name)
{
    // Delegates can be chained: the name travels on until a widget overrides this method or has no
    // live delegate.
    if (qel_widget* delegate = drop_delegate.get()) {
        return delegate->drop_file(file_name);
    }
    return false;
}

void qel_widget::set_drop_delegate(const qel_ptr<qel_widget>& widget)
{
    drop_delegate = widget;
}

void qel_widget::on_pointer_event(const qel_pointer_event& event)
{
    switch (event.code) {
    case qel_code_press:
        pressed = 1;
        break;
    case qel_code_release:
        pressed = 0;
        break;
    case qel_code_double_click:
        on = on ? 0 : 1;
        break;
    case qel_code_hover:
        show_status_text(label);
        break;
    default:
        break;
    }
}

qel_rect window_rect_of_box(float x1, float y1, float x2, float y2, double* depth)
{
    qel_rect rect;
    const qel_widgetregistry* registry = qel_widgetregistry::instance();
    // Without a registry depth is not written either, so the caller's initial value remains.
    if (!registry) {
        return rect;
    }
    GLdouble modelview[16];
    // The model-view matrix is read live, so the caller must have the transformation of the box in
    // force; projection and viewport are the registry's saved ones.
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    const double* projection = registry->get_saved_projection();
    const int* viewport = registry->get_saved_viewport();
    GLdouble ax = 0.0, ay = 0.0, az = 0.0, bx = 0.0, by = 0.0, bz = 0.0;
    gluProject(x1, y1, 0.0, modelview, projection, viewport, &ax, &ay, &az);
    gluProject(x2, y2, 0.0, modelview, projection, viewport, &bx, &by, &bz);
    if (depth) {
        *depth = az;
    }
    return qel_rect{static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx), static_cast<float>(by)};
}

void qel_widget::draw()
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (registry && registry->is_picking_frame()) {
        qel_pick_record record;
        // screen_rect keeps the full projected box, while the pick record may be cut down below.
        screen_rect = window_rect_of_box(x1, y1, x2, y2, &record.depth);
        record.rect = screen_rect;
        record.id = id;
        if (glIsEnabled(GL_SCISSOR_TEST)) {
            GLint box[4] = {0, 0, 0, 0};
            glGetIntegerv(GL_SCISSOR_BOX, box);
            // OpenGL reports origin and size, the rectangle wants two corners: 100, 50, 200, 80
            // becomes 100, 50, 300, 130.
            const qel_rect scissor{static_cast<float>(box[0]), static_cast<float>(box[1]),
                                   static_cast<float>(box[0] + box[2]), static_cast<float>(box[1] + box[3])};
            record.rect = qel_rect::intersection(record.rect, scissor);
        }
        registry->add_pick_record(record);
    }
    // Has to precede glRectf, which fills with the current colour. The tinted colour stays current
    // afterwards.
    tint_if_routed();
    glRectf(x1, y1, x2, y2);
}

void qel_widget::draw_shadow()
{
    // On a canvas 900 pixels wide this is about 0.113 units.
    const float s = static_cast<float>(6.0 * pixel_unit());
    const rgba_color a(0.1, 0.1, 0.1, 1.0);
    const rgba_color b(0.1, 0.1, 0.1, 0.0);
    // The right strip, then the bottom one; they meet along the diagonal from the box corner to
    // the shifted corner. Alpha runs from 1 at the box to 0 outside, which shows as a fade only
    // while blending is on.
    glBegin(GL_POLYGON);
    glColor4f(a.r, a.g, a.b, a.a);
    glVertex2f(x2, y2);
    glColor4f(b.r, b.g, b.b, b.a);
    glVertex2f(x2 + s, y2 - s);
    glVertex2f(x2 + s, y1 - s);
    glColor4f(a.r, a.g, a.b, a.a);
    glVertex2f(x2, y1);
    glEnd();
    glBegin(GL_POLYGON);
    glColor4f(a.r, a.g, a.b, a.a);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glColor4f(b.r, b.g, b.b, b.a);
    glVertex2f(x2 + s, y1 - s);
    glVertex2f(x1 + s, y1 - s);
    glEnd();
}

void qel_widget::draw_box_outline()
{
    glBegin(GL_LINE_LOOP);
    glVertex2f(x1, y1);
    glVertex2f(x1, y2);
    glVertex2f(x2, y2);
    glVertex2f(x2, y1);
    glEnd();
}

void qel_widget::draw_drag_marker()
{
    const double u = pixel_unit();
    const wxPoint p = pointer_in_pixels();
    // The pointer reads y from the bottom, which is canvas height minus the distance from the top.
    const float x = static_cast<float>(p.x * u);
    const float y = static_cast<float>(p.y * u);
    // Keeps the marker from being hidden by anything already drawn at a nearer depth.
    glDisable(GL_DEPTH_TEST);
    try {
        glcolor::set_color(rgba_color(0.25, 0.25, 0.25, 1.0));
        glBegin(GL_QUADS);
        glVertex2f(x - 0.15f, y - 0.1f);
        glVertex2f(x + 0.1f, y - 0.1f);
        glVertex2f(x + 0.15f, y + 0.1f);
        glVertex2f(x - 0.1f, y + 0.1f);
        glEnd();
        glcolor::set_color(rgba_color(0.75, 0.75, 0.75, 1.0));
        glBegin(GL_LINE_LOOP);
        glVertex2f(x - 0.15f, y - 0.1f);
        glVertex2f(x + 0.1f, y - 0.1f);
        glVertex2f(x + 0.15f, y + 0.1f);
        glVertex2f(x - 0.1f, y + 0.1f);
        glEnd();
    } catch (...) {
        // Restores the depth test before the exception travels on, so that later drawing does not
        // run without it.
        glEnable(GL_DEPTH_TEST);
        throw;
    }
    glEnable(GL_DEPTH_TEST);
}

void qel_widget::tick()
{
    // The animator goes first because conditions read the value through a bound variable: they
    // then see this frame's value, not the last one.
    tick_animator();
    evaluate_outgoing_routes();
    run_conditional_callbacks();
}

void qel_widget::set_scissor_to_box()
{
    // glScissor takes a size, not a second corner, and rejects negative sizes, so the corners must
    // be in ascending order. The test stays enabled for the caller to switch off.
    glScissor(static_cast<GLint>(screen_rect.x1), static_cast<GLint>(screen_rect.y1),
              static_cast<GLsizei>(screen_rect.x2 - screen_rect.x1), static_cast<GLsizei>(screen_rect.y2 - screen_rect.y1));
    glEnable(GL_SCISSOR_TEST);
}

void qel_widget::scale_to_pixels(float w, float h)
{
    const double u = pixel_unit();
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // m[0] and m[5] are the x and y scale of an unrotated matrix, so width * m[0] / u is the
    // present width in pixels. With width 2, m[0] = 1 and u = 0.01 that is 200 pixels; a wanted 50
    // gives the factor 0.25. The box must have a non-zero width and height.
    glScaled(w / (width() * m[0] / u), h / (height() * m[5] / u), 1.0);
}

void qel_widget::translate_by_pixels(float dx, float dy)
{
    const double u = pixel_unit();
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Pixels become canvas units through u, then local units through the matrix scale: 10 pixels
    // at u = 0.01 and m[0] = 0.5 give 0.2 local units.
    glTranslated(dx * u / m[0], dy * u / m[5], 0.0);
}

void qel_widget::map_box_to_pixels(float w, float h, float x, float y)
{
    const double u = pixel_unit();
    // Discards the current matrix; a caller that needs it again must push it first.
    glLoadIdentity();
    const float sx = static_cast<float>(w * u / width());
    const float sy = static_cast<float>(h * u / height());
    // Subtracting the scaled corner puts the box, not the origin, at x, y. With x1 = 1, width 2, w
    // = 100, x = 300 and u = 0.01, sx is 0.5 and the shift 2.5, so x1 lands at 3 units, which is
    // pixel 300.
    glTranslatef(static_cast<float>(x * u - x1 * sx), static_cast<float>(y * u - y1 * sy), 1.0f);
    glScalef(sx, sy, 1.0f);
}

void qel_widget::on_command(float index, float value, float parameter, float code) {}

void qel_widget::set_listener(const qel_ptr<qel_widget>& widget, int index)
{
    listener = widget;
    listener_index = index;
}

qel_ptr<qel_widget> qel_widget::find_named_child(const std::string& name)
{
    if (!named_children) {
        return qel_ptr<qel_widget>();
    }
    for (const qel_ptr<qel_widget>& child : *named_children) {
        const qel_widget* widget = child.get();
        // The list holds tracking pointers, so an entry is empty once its child has died.
        if (!widget) {
            continue;
        }
        const std::string& text = widget->label;
        // "Volume: 50" is compared as "Volume"; without a colon find returns npos and the whole
        // label is taken.
        const std::string prefix = text.substr(0, text.find(':'));
        // Remote addresses are written in lower case ("/qel/playlist/gotostart" reaches the
        // playlist's "GoToStart"), so letters match whatever their case.
        if (prefix.size() == name.size() &&
            std::equal(prefix.begin(), prefix.end(), name.begin(), [](char a, char b) {
                // The casts matter for UTF-8 bytes above 127: tolower is undefined for negative
                // arguments.
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return child;
        }
    }
    return qel_ptr<qel_widget>();
}

void qel_widget::set_parent(const qel_ptr<qel_widget>& widget)
{
    parent = widget;
}

qel_ptr<qel_widget> qel_widget::get_parent()
{
    return parent;
}

void qel_widget::set_label(const std::string& text)
{
    // type_id is pure virtual, so a label can only be set once a derived class is under
    // construction, not from the base constructor.
    const int type = type_id();
    if (wxTranslations::Get() && type != 1 && type != 2 && type != 3 && type != 12) {
        label = wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
    } else {
        label = text;
    }
}

bool qel_widget::receive_remote_value(const osc::ReceivedMessage& message, const std::string& text)
{
    float x = 0.0f;
    switch (read_remote_value(message, text, x)) {
    case qel_remote_value::refused:
        return false;
    case qel_remote_value::no_argument:
        // This case ends here, without a command to the listener.
        set_value(1.0f);
        return true;
    case qel_remote_value::number:
        break;
    }
    set_value(x);
    if (qel_widget* target = listener.get()) {
        // The listener gets the value read back after set_value, so a received 3 is reported as 1
        // when the base clamping applies.
        target->on_command(static_cast<float>(listener_index), get_value(), 0.0f, static_cast<float>(qel_code_remote));
    }
    return true;
}

float qel_widget::get_value()
{
    return static_cast<float>(value);
}

float qel_widget::get_default_value()
{
    return default_value;
}

void qel_widget::set_value(float x)
{
    float v = x;
    if (x > 1.0f) {
        v = 1.0f;
    } else if (x < 0.0f) {
        v = 0.0f;
    }
    value = v;
    // A NaN passes both comparisons.
    if (std::isnan(value)) {
        value = 0.0;
    }
}

void qel_widget::set_default_value(float x)
{
    default_value = x;
}

void qel_widget::reset_value()
{
    // Goes through set_value, so a default outside 0..1 is clamped here, not when it is stored.
    set_value(default_value);
}

void qel_widget::undo() {}

void qel_widget::redo() {}

void qel_widget::on_press() {}

void qel_widget::on_release() {}

float qel_widget::get_value_in_range()
{
    ensure_range();
    const float lo = static_cast<float>(range->lo);
    const float hi = static_cast<float>(range->hi);
    // A range of 20 to 40 shows the value 0.25 as 25; a range with lo above hi simply runs
    // backwards.
    return lo + (hi - lo) * static_cast<float>(value);
}

void qel_widget::set_value_in_range(double x)
{
    ensure_range();
    // For 20 to 40, 25 is stored as 0.25. When both ends are equal the quotient is infinite or
    // NaN, and the base set_value turns it into 1 above the range, 0 below or on it.
    set_value(to_float_argument((x - range->lo) / (range->hi - range->lo)));
}

void qel_widget::get_range(double& lo, double& hi)
{
    ensure_range();
    lo = range->lo;
    hi = range->hi;
}

void qel_widget::set_range(double lo, double hi)
{
    ensure_range();
    // The normalised value stays as it is, so the displayed one moves: 0.5 reads as 0.5 in 0..1
    // and as 5 in 0..10.
    range->lo = lo;
    range->hi = hi;
}

void qel_widget::ensure_range()
{
    if (!range) {
        range = std::make_unique<qel_value_range>();
    }
}

void qel_widget::add_named_child(const std::string& name, const qel_ptr<qel_widget>& child)
{
    // The child must be a live widget. Its label may be stored translated, and find_named_child
    // compares with that stored text.
    child->set_label(name);
    if (!named_children) {
        named_children = std::make_unique<std::vector<qel_ptr<qel_widget>>>();
    }
    named_children->push_back(child);
    child->set_parent(qel_ptr<qel_widget>(this));
}

qel_ptr<qel_widget> qel_widget::get_named_child(int i)
{
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (!named_children || i < 0 || static_cast<size_t>(i) >= named_children->size()) {
        return qel_ptr<qel_widget>();
    }
    return (*named_children)[static_cast<size_t>(i)];
}

void qel_widget::bring_to_front()
{
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->raise_root_widget(this);
    }
}

void qel_widget::tint_if_routed()
{
    if (outgoing_route_count() > 0 || incoming_route_count() > 0) {
        const rgba_color c = glcolor::current();
        // Only green and blue are lowered: a grey of 0.5 becomes 0.5, 0.3, 0.3.
        glcolor::set_color(rgba_color(c.r, c.g - 0.2, c.b - 0.2, c.a));
    }
}
