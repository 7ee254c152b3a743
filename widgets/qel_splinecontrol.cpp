/*
 * Maps a position to a value between 0 and 1 through a smooth curve over draggable pivots, and
 * draws that curve from a compiled display list. map_position first turns the position into a
 * fraction of the pivots' span according to mode; evaluate then interpolates the pivots' y and
 * caches the result. Edits set the rebuild flag, and the next draw_curve lets prepare_points space
 * the pivots evenly and empty the cache before compile_list samples the curve again. The control
 * owns its pivots: make_pivot creates them and delete_pivots destroys them.
 */
#include <GL/glew.h>

#include "widgets/qel_splinecontrol.h"

#include "shell/gl_state.h"
#include "shell/log.h"
#include "widgets/qel_draggeablearea.h"
#include "widgets/qel_remote_address.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// A pivot's position widened to double, so that the spline sums in evaluate run in double.
struct point3 {
    double x;
    double y;
};

}  // namespace

// Five points on the diagonal. The curve passes through them but bows slightly in the end
// segments: position 0.125 gives about 0.109.
qel_splinecontrol::qel_splinecontrol()
    : qel_splinecontrol(point_list{{0.0, 0.0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1.0, 1.0}})
{
}

qel_splinecontrol::qel_splinecontrol(const point_list& points)
{
    set_points(points, 0);
}

qel_splinecontrol::~qel_splinecontrol()
{
    delete_pivots(pivots);
    // The list is created at the first compile, so a control that was never drawn makes no GL call
    // here; otherwise the GL context must be current.
    if (display_list != 0) {
        glDeleteLists(display_list, 1);
    }
}

qel_ptr<qel_pivot> qel_splinecontrol::make_pivot(double x, double y)
{
    auto* pivot = new qel_pivot(false);
    pivot->set_box(0.0f, 0.0f, 0.04f, 0.04f);
    pivot->confine = 1;
    // Index 0 is what on_command looks for when it decides whether a pivot has changed.
    pivot->set_listener(widget_pointer(this), 0);
    pivot->x = float(x);
    pivot->y = float(y);
    return qel_ptr<qel_pivot>(pivot);
}

// The list is emptied before the first pivot is destroyed, so code that runs during a deletion
// finds no half-deleted entries in it.
void qel_splinecontrol::delete_pivots(std::vector<qel_ptr<qel_pivot>>& list)
{
    std::vector<qel_ptr<qel_pivot>> doomed;
    doomed.swap(list);
    for (qel_ptr<qel_pivot>& p : doomed) {
        qel_pivot* pivot = p.get();
        p.release();
        delete pivot;
    }
}

// The x of the points between the ends counts only for their order, as the next draw spaces them
// evenly. The cache is emptied at once because evaluate may be called before that draw.
void qel_splinecontrol::set_points(const point_list& points, int new_mode)
{
    delete_pivots(pivots);
    mode = new_mode;
    for (const auto& point : points) {
        pivots.push_back(make_pivot(point.first, point.second));
    }
    value_cache.clear();
    rebuild = 1;
}

double qel_splinecontrol::map_position(double position) const
{
    if (pivots.empty()) {
        return position;
    }
    const double first = pivots.front()->x;
    const double last = pivots.back()->x;
    // Without a positive span there is nothing to divide by, so the mean y stands in for the
    // position. A single pivot ends up here: with y 0.4, evaluate returns 0.4 for any position.
    if (!(first < last)) {
        double sum = 0.0;
        for (const auto& p : pivots) {
            sum += p->y;
        }
        return sum / double(pivots.size());
    }
    const double span = last - first;
    const double t = (position - first) / span;
    switch (mode) {
    case 0:
        if (position <= first) {
            return 0.0;
        }
        if (position >= last) {
            return 1.0;
        }
        return t;
    case 1:
        // Repeats the curve. floor rounds down for negative numbers too, so t of 1.25 gives 0.25
        // and t of -0.25 gives 0.75.
        return t - std::floor(t);
    case 2: {
        const double f = t - std::floor(t);
        const double mid = first + span / 2.0;
        // Distance from the middle in spans, plus a half: below 1 inside the span, 1 to 2 in the
        // neighbouring repeat on either side. Odd repeats run backwards. With pivots from 0 to 1,
        // position 1.25 has f 0.25 and quotient 1.25, so the result is 0.75.
        const double quotient = (span / 2.0 + std::fabs(position - mid)) / span;
        const long long n = static_cast<long long>(quotient);
        if (n % 2 == 0) {
            return f;
        }
        // Both ends of the span give exactly 1. The left end belongs to the forward run and
        // returns 0, while the right end goes on to 1 - 0 = 1.
        if (quotient == 1.0 && !(mid < position)) {
            return f;
        }
        return 1.0 - f;
    }
    default:
        return position;
    }
}

// Catmull-Rom interpolation that takes the pivots as evenly spaced in x. With the five default
// points, p of 0.6 gives c 2.4, so segment 2 at h 0.4, and the result is 0.6. The cache is keyed
// by the mapped position, so code that changes a pivot must set rebuild to have old results
// dropped.
double qel_splinecontrol::evaluate(double position)
{
    const double p = map_position(position);
    const auto cached = value_cache.find(p);
    if (cached != value_cache.end()) {
        return cached->second;
    }
    const int n = int(pivots.size());
    if (n == 0) {
        return 0.0;
    }
    // Indices past either end repeat the end point, which gives the first and last segments their
    // missing neighbours.
    auto point = [this, n](int i) {
        const qel_pivot* pivot = pivots[size_t(std::min(std::max(i, 0), n - 1))].get();
        return point3{pivot->x, pivot->y};
    };
    const double c = p * (n - 1);
    double y = 0.0;
    if (!(c > 0.0)) {
        y = point(0).y;
    } else if (c >= n) {
        y = point(n - 1).y;
    } else {
        const int i = int(c);
        const double h = c - i;
        const double p0 = point(std::max(i - 1, 0)).y;
        const double p1 = point(i).y;
        const double p2 = point(i + 1).y;
        const double p3 = point(i + 2).y;
        y = 0.5 * (2.0 * p1 + (p2 - p0) * h + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * h * h +
                   (-p0 + 3.0 * p1 - 3.0 * p2 + p3) * h * h * h);
    }
    // The curve can overshoot its points between them, so the result is cut to 0..1.
    y = std::min(std::max(y, 0.0), 1.0);
    if (value_cache.size() >= cache_limit) {
        value_cache.clear();
    }
    value_cache[p] = y;
    return y;
}

// A narrower span gets finer sampling, and the count is rounded down to a multiple of 15. A span
// of 1 gives 64, then 60; 0.125 gives 128, then 120; an empty or reversed span gives 4095.
int qel_splinecontrol::sample_count(double first_x, double last_x)
{
    const double span = last_x - first_x;
    int samples = 4096;
    if (span > 0.0) {
        const double wanted = 16.0 / span;
        samples = wanted >= 4096.0 ? 4096 : std::max(64, int(wanted));
    }
    return samples - samples % 15;
}

// Returns true when the pivots were spaced anew and the list must be compiled again. The end
// pivots are held within 0..1 on each call, even with no rebuild pending. Three pivots running
// from 0.2 to 0.8 get their middle one at 0.5, the even spacing that evaluate relies on.
bool qel_splinecontrol::prepare_points()
{
    if (pivots.size() < 2) {
        return false;
    }
    qel_pivot* first = pivots.front().get();
    qel_pivot* last = pivots.back().get();
    first->x = std::min(std::max(first->x, 0.0f), 1.0f);
    last->x = std::min(std::max(last->x, 0.0f), 1.0f);
    if (!rebuild) {
        return false;
    }
    rebuild = 0;
    value_cache.clear();
    const size_t n = pivots.size();
    const float step = (last->x - first->x) / float(n - 1);
    for (size_t i = 1; i < n; ++i) {
        pivots[i]->x = first->x + float(i) * step;
    }
    return true;
}

// Needs at least one pivot, and draw_curve calls it with two or more. The list name is kept and
// its content replaced. evaluate runs between glBegin and glEnd, so it must not issue GL commands
// of its own.
void qel_splinecontrol::compile_list()
{
    if (display_list == 0) {
        display_list = glGenLists(1);
    }
    const double first = pivots.front()->x;
    const double last = pivots.back()->x;
    const double lo = std::min(first, last);
    const double hi = std::max(first, last);
    const int samples = sample_count(first, last);
    glNewList(display_list, GL_COMPILE);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glBegin(GL_LINE_STRIP);
    float x = 0.0f;
    const float step = 1.0f / float(samples);
    for (int i = 0; i <= samples; ++i) {
        // Yellow marks the part between the end pivots, white the part outside, where mode decides
        // the shape.
        if (x >= lo && x <= hi) {
            glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        } else {
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        }
        glVertex3f(x, float(evaluate(x)), 0.0f);
        x += step;
    }
    glEnd();
    glEndList();
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
}

void qel_splinecontrol::draw_curve(bool highlight)
{
    glPushMatrix();
    qel_widget::draw();
    // The unit square fills the box.
    glTranslatef(x1, y1, 0.0f);
    glScalef(width(), height(), 1.0f);
    if (pivots.size() >= 2) {
        // prepare_points has to stand first: with the operands swapped, the first draw would skip
        // it and compile the curve from pivots not yet spaced.
        if (prepare_points() || display_list == 0) {
            compile_list();
        }
        glTranslatef(0.0f, 0.0f, 0.01f);
        const rgba_color curve_colour = highlight ? rgba_color(1.0, 1.0, 0.0, 1.0) : rgba_color(1.0);
        glcolor::set_color(curve_colour);
        glEnable(GL_LINE_SMOOTH);
        glCallList(display_list);
        glDisable(GL_LINE_SMOOTH);
        // The list coloured its vertices behind the colour cache's back.
        glColor4f(curve_colour.r, curve_colour.g, curve_colour.b, curve_colour.a);
        if (highlight) {
            for (const auto& pivot : pivots) {
                glcolor::set_color(rgba_color(1.0, 1.0, 0.0, 1.0));
                pivot->draw_handle(6.0f, 6.0f);
            }
        }
        glTranslatef(0.0f, 0.0f, -0.01f);
    }
    glPopMatrix();
}

void qel_splinecontrol::show_vertical_guides()
{
    for (const auto& pivot : pivots) {
        pivot->vertical_guide = 1;
        pivot->horizontal_guide = 0;
    }
}

// Pivots count from 1 in the path: "2/" and a name looks up that child of the second pivot. A
// missing slash, a bad number or one out of range gives an empty pointer.
qel_ptr<qel_widget> qel_splinecontrol::resolve_pivot_path(const std::string& rest)
{
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return qel_ptr<qel_widget>();
    }
    int n = 0;
    if (!is_whole_number(rest.substr(0, slash), &n) || n < 1 || size_t(n) > pivots.size()) {
        return qel_ptr<qel_widget>();
    }
    qel_ptr<qel_widget> child = pivots[size_t(n - 1)]->find_named_child(rest.substr(slash + 1));
    if (child.get()) {
        // The caller can change the pivot through the child it receives, so the curve is marked
        // for rebuilding in advance.
        rebuild = 1;
    }
    return child;
}

bool qel_splinecontrol::insert_point(double px, double py)
{
    for (size_t i = 0; i + 1 < pivots.size(); ++i) {
        const double a = pivots[i]->x;
        const double b = pivots[i + 1]->x;
        if (px >= std::min(a, b) && px <= std::max(a, b)) {
            pivots.insert(pivots.begin() + long(i + 1), make_pivot(px, py));
            rebuild = 1;
            return true;
        }
    }
    rebuild = 1;
    return false;
}

void qel_splinecontrol::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    // The listener hears of a double click before the point is inserted.
    if (listener.get()) {
        listener->on_command(float(listener_index), get_value(), 0.0f, float(event.code));
    }
    if (event.code == qel_code_double_click) {
        const qel_rect& r = get_screen_rect();
        const double px = std::min(std::max(double(screen_fraction(float(event.x), r.x1, r.x2)), 0.0), 1.0);
        const double py = std::min(std::max(double(screen_fraction(float(event.y), r.y1, r.y2)), 0.0), 1.0);
        insert_point(px, py);
    }
}

void qel_splinecontrol::on_command(float index, float value, float parameter, float code)
{
    // Both codes are passed on as 1, and the index is replaced by this control's own listener
    // index.
    if (index == 0.0f && (code == -1.0f || code == 1.0f)) {
        rebuild = 1;
        code = 1.0f;
    }
    if (listener.get()) {
        listener->on_command(float(listener_index), value, parameter, code);
    }
}

void qel_splinecontrol::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement curve("SplineCurve");
    for (const auto& pivot : pivots) {
        pivot->save_xml(&curve);
    }
    // TinyXML stores a copy of the element here, so the local one may go out of scope.
    parent->InsertEndChild(curve);
}

// The new pivots are built aside and swapped in after the last one has loaded, so a failure leaves
// the current curve as it was. A SplineCurve element without Pivot children empties the curve.
// mode is neither saved nor loaded.
void qel_splinecontrol::load_xml(const TiXmlElement* element, int64_t load_base)
{
    if (!element) {
        return;
    }
    const TiXmlElement* curve = element->FirstChildElement("SplineCurve");
    if (!curve) {
        return;
    }
    std::vector<qel_ptr<qel_pivot>> loaded;
    try {
        for (const TiXmlElement* child = curve->FirstChildElement("Pivot"); child;
             child = child->NextSiblingElement("Pivot")) {
            // Added to the list before it loads, so that a pivot whose loading throws is deleted
            // with the others.
            loaded.push_back(make_pivot(0.0, 0.0));
            loaded.back()->load_xml(child, load_base);
        }
    } catch (const std::exception& e) {
        report_error(wxString::FromUTF8(e.what()));
        delete_pivots(loaded);
        return;
    } catch (const char* text) {
        report_error(wxString::FromUTF8(text));
        delete_pivots(loaded);
        return;
    } catch (...) {
        report_error("Cannot load animation curve");
        delete_pivots(loaded);
        return;
    }
    delete_pivots(pivots);
    pivots.swap(loaded);
    value_cache.clear();
    rebuild = 1;
}
