/*
 * Links a source widget to a target: each evaluation feeds the source's value through a muParser
 * formula and writes the result, held to 0..1, into the target. Both ends list the route, so
 * making, removing and destroying one touches both. A route read from a document can start out
 * pending, knowing its target only by saved id or address; evaluate looks the target up until it
 * is found and then connects it. The functions at the end save routes with their widgets and read
 * them back, dropping repeats because a route can be written by both ends.
 */
#include <GL/glew.h>

#include "widgets/qel_route.h"

#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/xml_numbers.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_muparser.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/route_devices.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace {

constexpr const char* default_formula = "1.0 * x";

// A function argument as an integer key: truncated towards zero, held within the int range.
int to_key(double v)
{
    // Has to come first: converting NaN or infinity to int is undefined, and the range tests below
    // do not catch NaN. Finite values are cut, 2.9 to 2 and -2.9 to -2.
    if (!std::isfinite(v)) {
        return 0;
    }
    v = std::trunc(v);
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

// The device's last value for the key pair; 0 when the device is absent or has none (-33).
double device_value(route_device device, double a, double b)
{
    const double v = read_route_device(device, to_key(a), to_key(b));
    return v == route_device_absent ? 0.0 : v;
}

double formula_ceil(double v)
{
    return std::ceil(v);
}

double formula_mod(double a, double b)
{
    // The result takes the sign of a, mod(-5, 3) being -2; b = 0 gives NaN, which evaluate hands
    // on to set_value.
    return std::fmod(a, b);
}

double formula_clamp(double v, double lo, double hi)
{
    // The upper bound is tested first, which decides when the bounds are crossed: clamp(5, 8, 2)
    // is 2, though clamp(1, 8, 2) is 8.
    if (v > hi) {
        return hi;
    }
    if (v < lo) {
        return lo;
    }
    return v;
}

double formula_midi(double a, double b)
{
    return device_value(route_device::midi, a, b);
}

double formula_keyboard(double a, double b)
{
    return device_value(route_device::keyboard, a, b);
}

double formula_wii(double a, double b)
{
    return device_value(route_device::wii, a, b);
}

double formula_dmx(double c)
{
    return device_value(route_device::dmx, 0.0, c);
}

double route_pixel_unit()
{
    // Drawing units per pixel: the canvas counts as 17 units wide, so at 1700 pixels one pixel is
    // 0.01. The lower bound of 1 avoids a division by zero while the width is 0.
    return 17.0 / std::max(1, canvas_width.load());
}

bool inside_canvas(const qel_rect& r)
{
    const float w = static_cast<float>(canvas_width.load());
    const float h = static_cast<float>(canvas_height.load());
    return std::min(r.x1, r.x2) >= 0.0f && std::max(r.x1, r.x2) <= w && std::min(r.y1, r.y2) >= 0.0f &&
           std::max(r.y1, r.y2) <= h;
}

// The first n characters (code points) of a UTF-8 text.
std::string first_characters(const std::string& text, size_t n)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character; others start one. The cut falls just
        // before the start of character n + 1, so no character is split: "aéb" with n = 2 gives
        // its first three bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n) {
                return text.substr(0, i);
            }
            ++count;
        }
    }
    return text;
}

// A reference to a widget as documents write it: a saved id, or a remote address.
struct widget_reference {
    enum kind_type { none, id, address } kind = none;
    int64_t saved_id = 0;
    std::string text;
};

widget_reference read_reference(const TiXmlElement& element, const char* attribute)
{
    widget_reference ref;
    const char* text = element.Attribute(attribute);
    if (!text) {
        return ref;
    }
    ref.text = text;
    if (text[0] != '/') {
        // Leading digits are enough: "000042" is id 42 and "12ab" id 12. A number too large for
        // long long sets errno and is then treated as an address, hence the reset before the call.
        errno = 0;
        char* end = nullptr;
        const long long number = std::strtoll(text, &end, 10);
        if (end != text && errno == 0) {
            ref.kind = widget_reference::id;
            ref.saved_id = number;
            return ref;
        }
    }
    // Remote addresses start with "/"; any other text that is no id is looked up as one too.
    ref.kind = widget_reference::address;
    return ref;
}

// The id an "InnerWidget" element was saved with; false when it has none.
bool element_saved_id(const TiXmlElement& element, int64_t& saved_id)
{
    double number = 0.0;
    const char* text = element.Attribute("id");
    // Rejecting NaN, infinities and values from 2^32 up keeps the conversion below defined; a
    // fraction is cut off.
    if (!text || !xml_parse_double(text, &number) || !std::isfinite(number) || number < 0.0 ||
        number >= 4294967296.0) {
        return false;
    }
    saved_id = static_cast<int64_t>(number);
    return true;
}

// The widget a reference names now, with the load base of the document being read.
qel_widget* resolve_reference(const widget_reference& ref, int64_t load_base)
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (!registry) {
        return nullptr;
    }
    switch (ref.kind) {
    case widget_reference::id:
        // A saved id is looked up together with the load it came from; an address needs no base.
        return registry->lookup_loaded_widget(load_base, ref.saved_id).get();
    case widget_reference::address:
        return registry->widget_by_address(ref.text).get();
    default:
        return nullptr;
    }
}

bool names_widget(const widget_reference& ref, const qel_widget& widget, bool own_id_known, int64_t own_id)
{
    switch (ref.kind) {
    case widget_reference::id:
        // The id written in the document counts here, not the widget's present id.
        return own_id_known && ref.saved_id == own_id;
    case widget_reference::address:
        return (widget.has_address() && widget.get_address() == ref.text) ||
               resolve_reference(ref, 0) == &widget;
    default:
        return false;
    }
}

bool routes_to(qel_widget& source, const qel_widget* target)
{
    for (size_t i = 0; i < source.outgoing_route_count(); ++i) {
        qel_route* route = source.get_outgoing_route(static_cast<int>(i)).get();
        // leads_to also answers for pending routes whose target can be found, so these count as
        // existing.
        if (route && route->leads_to(target)) {
            return true;
        }
    }
    return false;
}

// Whether the source has a route waiting for the widget saved under that reference.
bool waits_for(qel_widget& source, const widget_reference& ref, int64_t load_base)
{
    for (size_t i = 0; i < source.outgoing_route_count(); ++i) {
        qel_route* route = source.get_outgoing_route(static_cast<int>(i)).get();
        if (!route || !route->target_pending()) {
            continue;
        }
        // The load base must match as well: the same id from another load can name a different
        // widget.
        if (ref.kind == widget_reference::id && route->target_address.empty() && route->target_id == ref.saved_id &&
            route->target_load_base == load_base) {
            return true;
        }
        if (ref.kind == widget_reference::address && route->target_address == ref.text) {
            return true;
        }
    }
    return false;
}

// The formula text of a "Route" element (empty when absent).
std::string saved_function(const TiXmlElement& element)
{
    const char* text = element.Attribute("Function");
    return text ? text : "";
}

// Forward: a route read from a target's element.
void connect_loaded_route(qel_widget* source, qel_widget* target, const std::string& function);

// Gives a route read from a document its formula and shows it.
void finish_loaded_route(qel_route& route, const std::string& function)
{
    try {
        route.set_function(function);
    } catch (const qel_formula_error& error) {
        log_printf("qel_route - the formula \"%s\" of a loaded route is not understood (%s); the route uses \"%s\"",
                   function.c_str(), error.what(), default_formula);
        route.set_function(default_formula);
    }
    route.bring_to_front();
}

// A route read from its target's element, from the source it names, unless it is there already.
void connect_loaded_route(qel_widget* source, qel_widget* target, const std::string& function)
{
    // Either end may be null here, when an address found nothing or the target is gone by the time
    // its source is read.
    if (!source || !target || source == target || routes_to(*source, target)) {
        return;
    }
    auto* route = new qel_route(source, target);
    const qel_ptr<qel_route> pointer(route);
    // The flag is true on the target's side and false on the source's; both ends get the same
    // pointer.
    target->add_route(pointer, true);
    source->add_route(pointer, false);
    finish_loaded_route(*route, function);
}

}  // namespace

std::string route_formula_without_comment(const std::string& text)
{
    const size_t comment = text.find("//");
    // "x * 2 // double" is parsed as "x * 2 "; the stored formula keeps the comment.
    return comment == std::string::npos ? text : text.substr(0, comment);
}

// The route.

qel_route::qel_route(qel_widget* source, qel_widget* target) : source(source), target(target)
{
    initialise();
}

qel_route::qel_route(qel_widget* source, int64_t saved_target_id, int64_t target_load_base)
    : source(source), target_id(saved_target_id), target_load_base(target_load_base), pending(true)
{
    initialise();
}

qel_route::qel_route(qel_widget* source, const std::string& saved_target_address)
    : source(source), target_address(saved_target_address), pending(true)
{
    initialise();
}

void qel_route::initialise()
{
    set_label("expression route - doubleclick to edit formula");
    parser = std::make_unique<mu::Parser>();
    // The parser keeps the addresses of these members, so evaluate only has to assign them; a
    // route must stay at its place in memory.
    parser->DefineVar("x", &x);
    parser->DefineVar("millis", &millis);
    parser->DefineVar("delta", &delta);
    parser->DefineFun("ceil", formula_ceil);
    parser->DefineFun("mod", formula_mod);
    parser->DefineFun("clamp", formula_clamp);
    // Controller values change from one evaluation to the next: never folded into constants.
    parser->DefineFun("midi", formula_midi, false);
    parser->DefineFun("keyboard", formula_keyboard, false);
    parser->DefineFun("wii", formula_wii, false);
    parser->DefineFun("dmx", formula_dmx, false);
    // After all definitions, as set_function evaluates at once. It also gives formula a working
    // text for later failures to fall back to.
    set_function(default_formula);
    pause_button.paused = 0;
    const qel_ptr<qel_widget> self(this);
    // The indices 0, 1 and 2 are what on_command tells the buttons apart by.
    remove_button.set_listener(self, 0);
    hide_button.set_listener(self, 1);
    edit_button.set_listener(self, 2);
}

qel_route::~qel_route()
{
    // Covers routes destroyed without remove(); an end that is gone is skipped.
    if (qel_widget* t = target.get()) {
        t->remove_route(this);
    }
    if (qel_widget* s = source.get()) {
        s->remove_route(this);
    }
}

void qel_route::set_function(const std::string& text)
{
    try {
        parser->SetExpr(route_formula_without_comment(text));
        // SetExpr alone does not parse; evaluating brings syntax errors out now. The result is
        // dropped.
        parser->Eval();
    } catch (const mu::Parser::exception_type& error) {
        // Puts the last accepted expression back, so the route runs on with it while formula stays
        // unchanged. A failure in this step is swallowed so that the first error is the one
        // reported.
        try {
            parser->SetExpr(route_formula_without_comment(formula));
        } catch (const mu::Parser::exception_type&) {
        }
        throw qel_formula_error(error.GetMsg());
    }
    // Stored only after success and with its comment, which is what editing and saving use.
    formula = text;
}

qel_ptr<qel_widget> qel_route::find_pending_target()
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (!registry) {
        return qel_ptr<qel_widget>();
    }
    if (!target_address.empty()) {
        return registry->widget_by_address(target_address);
    }
    return registry->lookup_loaded_widget(target_load_base, target_id);
}

bool qel_route::leads_to(const qel_widget* widget)
{
    if (!widget) {
        return false;
    }
    if (!pending) {
        return target.get() == widget;
    }
    if (!target_address.empty() && widget->get_address() == target_address) {
        return true;
    }
    return find_pending_target().get() == widget;
}

void qel_route::evaluate()
{
    qel_widget* s = source.get();
    if (!s) {
        return;
    }
    if (pending) {
        const qel_ptr<qel_widget> found = find_pending_target();
        qel_widget* t = found.get();
        // Tried again at the next evaluation; the target may not have been read yet.
        if (!t) {
            return;
        }
        // A widget never routes to itself, and never twice to the same target.
        bool duplicate = t == s;
        for (size_t i = 0; !duplicate && i < s->outgoing_route_count(); ++i) {
            qel_route* other = s->get_outgoing_route(static_cast<int>(i)).get();
            // This route is left out, since it leads to the same target itself.
            duplicate = other && other != this && other->leads_to(t);
        }
        if (duplicate) {
            remove();
            // remove() has unlinked the route and queued its deletion, so evaluation ends here.
            return;
        }
        pending = false;
        target = found;
        // The source has listed the route since it was read; only the target's side is missing.
        t->add_route(qel_ptr<qel_route>(this), true);
    }
    qel_widget* t = target.get();
    if (!t) {
        return;
    }
    x = s->value;
    millis = static_cast<double>(frame_time.load());
    double result = 0.0;
    try {
        result = parser->Eval();
    } catch (const mu::Parser::exception_type&) {
        // previous_x stays as it was too, so the next evaluation that works measures the rise from
        // the last one that did.
        return;
    }
    // delta sums the rises of x and ignores falls: going 0.2, 0.5, 0.3, 0.4 adds 0.3 and then 0.1.
    // It grows after the evaluation, so the formula sees the sum up to the previous one.
    if (previous_x < x) {
        delta += x - previous_x;
    }
    previous_x = x;
    // Tested after the bookkeeping: delta goes on counting during a pause, only the target is left
    // alone.
    if (pause_button.paused) {
        return;
    }
    // A NaN passes both tests; set_value turns it into 0.
    if (result > 1.0) {
        result = 1.0;
    } else if (result < 0.0) {
        result = 0.0;
    }
    t->set_value(static_cast<float>(result));
}

void qel_route::remove()
{
    if (qel_widget* t = target.get()) {
        t->remove_route(this);
    }
    if (qel_widget* s = source.get()) {
        s->remove_route(this);
    }
    // Queued, not deleted here, because the caller can be a method of this very route, such as
    // evaluate or on_command.
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->queue_widget_deletion(this);
    }
}

void qel_route::edit_expression()
{
    expression_request request;
    request.title = _("Expression Editor");
    request.formula = wxString::FromUTF8(formula);
    request.dialog_name = "route";
    request.route = this;
    const expression_answer answer = modal_dialogs::current().edit_expression(request);
    if (!answer.confirmed) {
        return;
    }
    {
        // The dialog's position is kept on confirmation only, and before the formula is tried, so
        // a faulty formula does not lose it.
        singleton_ref<qel_config> config;
        config->set_int("/dialogroute/", "posx", answer.position.x);
        config->set_int("/dialogroute/", "posy", answer.position.y);
    }
    const std::string text = answer.formula.utf8_string();
    try {
        set_function(text);
    } catch (const qel_formula_error& error) {
        // A formula confirmed that does not parse leaves the route passing its value on unchanged.
        set_function("1.0 * x");
        report_error(wxString::Format("qel_route::edit_expression - the formula \"%s\" is not understood (%s); the "
                                      "route is set to \"1.0 * x\"",
                                      wxString::FromUTF8(text), wxString::FromUTF8(error.what())));
    }
}

void qel_route::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    switch (event.code) {
    case qel_code_press:
        press_x = static_cast<float>(event.x);
        press_y = static_cast<float>(event.y);
        break;
    case qel_code_drag: {
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        qel_widget* over = registry ? registry->hovered.get() : nullptr;
        // Dragging over this panel removes the route at once, without waiting for the release.
        if (over && over != this && over->type_id() == lower_left_panel_type) {
            remove();
        } else {
            // The running offset is kept apart from the settled one and draw adds both: handle_x
            // 30 with drag_x 12 shows 42, and the release makes that the new handle_x.
            drag_x = static_cast<float>(event.x) - press_x;
            drag_y = static_cast<float>(event.y) - press_y;
        }
        break;
    }
    case qel_code_release:
        handle_x += drag_x;
        handle_y += drag_y;
        drag_x = 0.0f;
        drag_y = 0.0f;
        break;
    case qel_code_double_click:
        edit_expression();
        break;
    default:
        break;
    }
}

void qel_route::on_command(float index, float value, float parameter, float code)
{
    // Only code 1 acts; the index is the one each button got in initialise.
    if (code != 1.0f) {
        return;
    }
    if (index == 0.0f) {
        remove();
    } else if (index == 1.0f) {
        // draw shows the route while either end is on, so both have to be switched off.
        if (qel_widget* s = source.get()) {
            s->on = 0;
        }
        if (qel_widget* t = target.get()) {
            t->on = 0;
        }
    } else if (index == 2.0f) {
        edit_expression();
    }
}

void qel_route::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement element("Route");
    element.SetAttribute("Function", formula.c_str());
    if (const qel_widget* s = source.get()) {
        element.SetAttribute("from_id", widget_reference_string(s).c_str());
    }
    if (const qel_widget* t = target.get()) {
        element.SetAttribute("to_id", widget_reference_string(t).c_str());
    } else if (pending && !target_address.empty()) {
        // Not found yet, but the address still names it in the next run.
        element.SetAttribute("to_id", target_address.c_str());
    } else if (pending) {
        // Saved before its first frame: the target read in the same pass is named as it is now.
        // A target that was never read cannot be named in this run's ids; writing its old id
        // could name another widget of this document, so the route is left out.
        const qel_ptr<qel_widget> found = find_pending_target();
        if (!found.get()) {
            log_printf("qel_route::save_xml - the target saved as %s was never loaded; the route is not saved",
                       std::to_string(target_id).c_str());
            return;
        }
        element.SetAttribute("to_id", widget_reference_string(found.get()).c_str());
    }
    parent->InsertEndChild(element);
}

void qel_route::draw()
{
    qel_widget* s = source.get();
    qel_widget* t = target.get();
    if (!s || !t || (!s->on && !t->on)) {
        return;
    }
    const qel_rect& sr = s->get_screen_rect();
    const qel_rect& tr = t->get_screen_rect();
    if (sr.x2 - sr.x1 == 0.0f || tr.x2 - tr.x1 == 0.0f) {
        return;
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 50.0f);
    glcolor::set_color(rgba_color(0.15, 0.15, 0.15, 1.0));
    // Drawn with the corners set by the previous draw; new ones are computed further down.
    qel_widget::draw();
    const qel_rect& own = get_screen_rect();
    if (own.x2 - own.x1 == 0.0f || !inside_canvas(sr) || !inside_canvas(tr) || !inside_canvas(own)) {
        glPopMatrix();
        return;
    }

    const double u = route_pixel_unit();
    const float w = static_cast<float>(canvas_width.load());
    const float h = static_cast<float>(canvas_height.load());
    // In pixels: halfway between the two widgets' x1, y1 corners plus the handle offsets. With
    // sr.x1 100, tr.x1 500, handle_x 20 and no drag, f is 320.
    float f = handle_x + drag_x + (sr.x1 + tr.x1) / 2.0f;
    float g = handle_y + drag_y + (sr.y1 + tr.y1) / 2.0f;
    // The room kept inside the canvas, 3 by 1.5 units turned into pixels, is larger than the box
    // of 2 by 1: at 0.01 units per pixel, 300 by 150.
    const float k = static_cast<float>(3.0 / u);
    const float l = static_cast<float>(1.5 / u);
    if (!inside_canvas(qel_rect{f - 10.0f, g - 10.0f, f - 10.0f + k, g - 10.0f + l})) {
        // With w 1700 and k 300, an f of 1500 goes back to 1400 and one of -20 up to 10.
        f = w - k < f ? w - k : std::max(f, 10.0f);
        g = h - l < g ? h - l : std::max(g, 10.0f);
    }
    x1 = static_cast<float>(f * u);
    y1 = static_cast<float>(g * u);
    x2 = x1 + 2.0f;
    y2 = y1 + 1.0f;

    const float su = static_cast<float>(u);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0xF0F0);
    glcolor::set_color(rgba_color(1.0, 1.0, 0.0, 1.0));
    // From the source's x2 side to the box, bending halfway at the height of y1; the second strip
    // goes on from the box to the target's x1 side.
    glBegin(GL_LINE_STRIP);
    glVertex2f(sr.x2 * su, sr.y1 * su);
    glVertex2f((sr.x2 * su + x1) / 2.0f, y1);
    glVertex2f(x1, y1);
    glEnd();
    glBegin(GL_LINE_STRIP);
    glVertex2f(x2, y1);
    glVertex2f((tr.x1 * su + x1) / 2.0f, y1);
    glVertex2f(tr.x1 * su, tr.y1 * su);
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    glDisable(GL_LINE_SMOOTH);

    depth_offset depth;
    // The advances are taken back by the rewind at the end, so an early return has to come before
    // this line.
    advance_depth_offset(depth);
    glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    glRasterPos2f(x1 + 0.1f, y1 + 0.1f);
    print_gl_text_in_box(first_characters(formula, 12), 8, 0, own.x1, own.y1, own.x2, own.y2);
    glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    qel_widget::draw_box_outline();

    advance_depth_offset(depth);
    glPushMatrix();
    glTranslatef(x2 - 1.1f, y2 - 0.3f, 0.0f);
    glScalef(0.2f, 0.2f, 1.0f);
    for (qel_button* button : std::initializer_list<qel_button*>{&pause_button, &edit_button, &hide_button,
                                                                  &remove_button}) {
        // The shifts add up in the matrix, so each button lands one width further along than the
        // one before, and the first is shifted as well; under the 0.2 scale a width counts a
        // fifth.
        glTranslatef(remove_button.width(), 0.0f, 0.0f);
        glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
        draw_widget_face(*button);
    }
    glPopMatrix();
    rewind_depth_offset(depth);
    glPopMatrix();
}

// Making routes.

bool connect_route_to_hovered(qel_widget& source)
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (!registry) {
        return false;
    }
    qel_widget* over = registry->hovered.get();
    if (!over || over == &source) {
        return false;
    }
    const int type = over->type_id();
    if ((type != 3 && type != 22) || !registry->shift_down()) {
        return false;
    }
    source.connect_route(qel_ptr<qel_widget>(over));
    // Asks the route list instead of assuming success; a route that existed before also gives
    // true.
    return routes_to(source, over);
}

// Documents.

void save_widget_routes(const qel_widget& widget, TiXmlElement& element)
{
    if (widget.outgoing_routes) {
        // A copy, so the loop does not depend on the widget's list staying unchanged while routes
        // are saved.
        const std::vector<qel_ptr<qel_route>> routes = *widget.outgoing_routes;
        for (const qel_ptr<qel_route>& route : routes) {
            if (qel_route* r = route.get()) {
                r->save_xml(&element);
            }
        }
    }
    if (widget.incoming_routes) {
        // A route from a widget with an address is written by both ends, so that loading the
        // target's document alone brings it back.
        const std::vector<qel_ptr<qel_route>> routes = *widget.incoming_routes;
        for (const qel_ptr<qel_route>& route : routes) {
            qel_route* r = route.get();
            // Routes from a source without an address are left to the source's own element.
            if (r && r->source.get() && r->source.get()->has_address()) {
                r->save_xml(&element);
            }
        }
    }
}

void read_widget_routes(qel_widget& widget, const TiXmlElement& element)
{
    if (!qel_widgetregistry::instance()) {
        return;
    }
    int64_t own_id = 0;
    const bool own_id_known = element_saved_id(element, own_id);
    const int64_t base = widget.load_base;
    for (const TiXmlElement* child = element.FirstChildElement("Route"); child;
         child = child->NextSiblingElement("Route")) {
        const widget_reference from = read_reference(*child, "from_id");
        const widget_reference to = read_reference(*child, "to_id");
        const bool from_self = names_widget(from, widget, own_id_known, own_id);
        const bool to_self = names_widget(to, widget, own_id_known, own_id);
        if (from_self && to_self) {
            log_printf("qel_widget::load_xml - a route of widget %s to itself is not read", from.text.c_str());
            continue;
        }
        // Written into its source's element (by id or address), or else into its target's.
        const bool outgoing = from_self || (!to_self && from.kind == widget_reference::id);
        // A from_id that is a number but not this widget's still counts as outgoing unless to_id
        // names the widget; this covers an element without a readable id of its own.
        if (outgoing) {
            if (to.kind == widget_reference::none) {
                log_printf("qel_widget::load_xml - a route without \"to_id\" is not read");
                continue;
            }
            qel_widget* now = resolve_reference(to, base);
            // Skips a route to the widget itself, one that already exists and one still waiting
            // under the same reference, as happens when both ends wrote the route.
            if (now == &widget || (now && routes_to(widget, now)) || (!now && waits_for(widget, to, base))) {
                continue;
            }
            // Made pending even when the target was found just now: evaluate connects it and
            // enters it in the target's list.
            qel_route* route = to.kind == widget_reference::id ? new qel_route(&widget, to.saved_id, base)
                                                               : new qel_route(&widget, to.text);
            widget.add_route(qel_ptr<qel_route>(route), false);
            finish_loaded_route(*route, saved_function(*child));
            continue;
        }
        if (from.kind == widget_reference::none) {
            log_printf("qel_widget::load_xml - a route without \"from_id\" is not read");
            continue;
        }
        const std::string function = saved_function(*child);
        if (from.kind == widget_reference::id) {
            // The source may be read after this widget in the same pass: the route is made when
            // the source is recorded.
            const qel_ptr<qel_widget> target(&widget);
            // The callback can run after this element is gone, hence the copied text and the
            // tracking pointer; connect_loaded_route turns a null target away.
            qel_widgetregistry::instance()->when_widget_loaded(base, from.saved_id, [target, function](qel_widget* source) {
                connect_loaded_route(source, target.get(), function);
            });
            continue;
        }
        // A source given by address has to exist already; if the lookup gives null, no route is
        // made.
        connect_loaded_route(resolve_reference(from, base), &widget, function);
    }
}
