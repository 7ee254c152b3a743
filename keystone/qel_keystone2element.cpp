/*
 * Keeps the pivot grid of a warp element: lays it out, scales and turns it, turns it into control
 * points for drawing and carries it to and from XML. The pivots hold the live geometry;
 * position_box and texture_box seed a new grid and are worked out again from the pivots after a
 * load. Callers set rotation or scale_percent first and then call apply_rotation or apply_scale,
 * which move the pivots by the difference to what was last applied. A changed curve comes back
 * through on_command, which merely marks the ramp stale. An element with a strong count of 0 gets
 * neither pivots nor curve, as both need a handle back to it.
 */
#include "keystone/qel_keystone2element.h"

#include "keystone/keystone_file_check.h"
#include "keystone/mesh3ds_scene.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2pivot.h"
#include "media/qel_texturepool.h"
#include "shell/framebuffer_object.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/output_size.h"
#include "shell/xml_numbers.h"
#include "show/qel_editor.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_skin.h"
#include "widgets/qel_splinecontrol.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace {

// Takes and returns UTF-8. Where no wxTranslations object is set up, the English text comes back
// as it is.
std::string translated_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// Leaves target alone when the attribute is missing, not a finite number or out of range, so the
// caller's preset acts as the default. The range is tested before the cast because converting a
// double that does not fit an int is undefined. A fraction is cut off towards zero: 7.9 gives 7.
void read_int(const TiXmlElement& element, const char* name, int& target)
{
    double value = 0.0;
    if (keystone_finite_number(element.Attribute(name), value) && value >= -2147483647.0 && value <= 2147483647.0) {
        target = static_cast<int>(value);
    }
}

void read_double(const TiXmlElement& element, const char* name, double& target)
{
    double value = 0.0;
    if (keystone_finite_number(element.Attribute(name), value)) {
        target = value;
    }
}

// The ramp curve of a new soft edge.
qel_splinecontrol::point_list default_curve_points()
{
    return qel_splinecontrol::point_list{{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}};
}

// A missing attribute and an empty one look the same to the caller; load_xml and
// read_mesh_attributes ask for the attribute itself where the difference matters, or treat both as
// "not given".
std::string text_attribute(const TiXmlElement& element, const char* name)
{
    const char* text = element.Attribute(name);
    return text ? text : "";
}

}  // namespace

qel_keystone2element::qel_keystone2element(int n, int mesh_grade, int element_kind, float element_overlap,
                                           const keystone_box& position, const keystone_box& texture)
    : position_box(position), texture_box(texture), kind(element_kind), grade(mesh_grade), grid_size(n),
      overlap(element_overlap)
{
    element_name = translated_text("Element");
    name_button.set_text(element_name);
    set_box(0.0f, 0.0f, 0.08f, 0.04f);
    set_label("Doubleclick to toggle geometry");
    // The box set above is 0.04 high, which makes the button's side 0.8 * 0.04 = 0.032.
    const float side = 0.8f * height();
    delete_button.set_box(0.0f, 0.0f, side, side);
    // A handle to this is made only when something already holds the element. The curve below and
    // the pivots in rebuild_grid follow the same rule.
    if (get_strong_count() > 0) {
        delete_button.set_listener(qel_ptr<qel_widget>(this), delete_button_index);
    }
    rebuild_grid();
    if (is_softedge() && get_strong_count() > 0) {
        auto* made = new qel_splinecontrol(default_curve_points());
        curve = qel_ptr<qel_splinecontrol>(made);
        // Routes the curve's changes to on_command under curve_index, where they mark the ramp for
        // redrawing.
        made->set_listener(qel_ptr<qel_widget>(this), curve_index);
        rebuild_blend_texture();
    }
}

qel_keystone2element::~qel_keystone2element()
{
    delete_pivots();
    // The raw pointer is fetched first, the handle let go second and the object deleted last, so
    // that the member never refers to a deleted curve. delete_pivots keeps the same order.
    if (qel_splinecontrol* doomed = curve.get()) {
        curve.release();
        delete doomed;
    }
    if (blend_texture != 0) {
        release_texture(blend_texture);
    }
    release_mesh_buffers();
    release_mesh();
}

std::string qel_keystone2element::kind_word() const
{
    switch (kind) {
    case keystone_kind_plain:
    case keystone_kind_widened_right:
    case keystone_kind_widened_left:
    case keystone_kind_widened_both:
        return "element";
    case keystone_kind_softedge:
    case keystone_kind_softedge_mirrored:
        return "softedge";
    case keystone_kind_grabber_olma:
        return "grabber_olma";
    case keystone_kind_grabber_dmx:
        return "grabber_dmx";
    case keystone_kind_grabber_ip:
        return "grabber_ip";
    // Also reached by kind 4, the output mask's element, and by kind 7.
    default:
        return "unknown";
    }
}

// The name lives in two places, the member that is saved and the text of the button that is drawn.
// Writing only one of them would let the two drift apart.
void qel_keystone2element::set_element_name(const std::string& name)
{
    element_name = name;
    name_button.set_text(name);
}

void qel_keystone2element::delete_pivots()
{
    for (qel_ptr<qel_keystone2pivot>& pivot : pivots) {
        qel_keystone2pivot* doomed = pivot.get();
        pivot.release();
        delete doomed;
    }
    pivots.clear();
    // A new grid is unturned and at 100 percent, so the applied values must go back along with the
    // wanted ones. If applied_scale stayed at 200, setting 100 percent on a fresh grid would halve
    // it.
    rotation = 0.0;
    applied_rotation = 0.0;
    scale_percent = 100;
    applied_scale = 100;
}

// Whatever was done to single pivots, such as dragging or colouring, is lost here: the new ones
// come from the boxes alone. grid_size, kind, overlap and both boxes must be set before the call.
void qel_keystone2element::rebuild_grid()
{
    delete_pivots();
    if (get_strong_count() == 0) {
        // Pivots live in the widget registry; without one there is no grid.
        return;
    }
    const qel_ptr<qel_widget> self(this);
    // The pivots keep the order in which the layout yields its points. resolve_pivot_path,
    // move_pivot_selection and the XML all address a pivot by its place in this list.
    for (const keystone_grid_point& point : keystone_grid_layout(grid_size, kind, overlap, position_box, texture_box)) {
        auto* pivot = new qel_keystone2pivot(this);
        pivot->u_coord = point.u;
        pivot->v_coord = point.v;
        pivot->s = point.s;
        pivot->t = point.t;
        pivot->color = rgba_color(1.0, 1.0, 1.0, 1.0);
        pivot->x = point.x;
        pivot->y = point.y;
        pivot->drag_start_x = point.x;
        pivot->drag_start_y = point.y;
        pivot->set_box(-0.013f, -0.02f, 0.013f, 0.02f);
        pivot->set_listener(self, no_listener_index);
        pivots.emplace_back(pivot);
    }
}

void qel_keystone2element::apply_scale()
{
    if (scale_percent <= 0 || applied_scale <= 0) {
        // A scale of 0 would lose the grid for good.
        return;
    }
    // Works step by step from the last applied scale, which keeps the shape of a grid that was
    // edited by hand. Going from 100 to 150 gives a ratio of 1.5, so x = 0.4 becomes 0.6; going on
    // to 75 gives 0.5 and x = 0.3. A repeated call has a ratio of 1 and moves nothing.
    const float ratio = float(scale_percent) / float(applied_scale);
    applied_scale = scale_percent;
    for (qel_ptr<qel_keystone2pivot>& pivot : pivots) {
        pivot->x *= ratio;
        pivot->y *= ratio;
        pivot->publish_position();
    }
}

void qel_keystone2element::apply_rotation()
{
    // Only the difference is turned, so a second call without a new rotation does nothing. With 1
    // applied and 3 wanted the turn is 2 units, which is 20 degrees.
    const double turn = rotation - applied_rotation;
    applied_rotation = rotation;
    int w = 1;
    int h = 1;
    get_render_size(w, h);
    std::vector<std::array<float, 2>> points;
    for (const qel_ptr<qel_keystone2pivot>& pivot : pivots) {
        points.push_back({pivot->x, pivot->y});
    }
    // Both axes run from 0 to 1 whatever the shape of the output, so a plain turn would skew the
    // grid on a wide one. The ratio of height to width corrects this; 1920 x 1080 gives 0.5625.
    // The points stay in pivot order, which the loop below relies on to write them back.
    keystone_rotate(points, turn, double(h) / double(w));
    for (size_t i = 0; i < pivots.size(); ++i) {
        pivots[i]->x = points[i][0];
        pivots[i]->y = points[i][1];
        pivots[i]->publish_position();
    }
}

// Each call divides again, so it must run once per set of old coordinates. With an extent of 0.75,
// a stored 0.75 becomes 1.0; a second call would make it 1.33.
void qel_keystone2element::normalise_texture_coordinates()
{
    double u = 1.0;
    double v = 1.0;
    get_render_maxuv(u, v);
    for (qel_ptr<qel_keystone2pivot>& pivot : pivots) {
        pivot->set_texture_coordinates(pivot->u_coord / u, pivot->v_coord / v);
    }
}

void qel_keystone2element::move_pivot_selection(int key)
{
    std::vector<bool> selected;
    for (const qel_ptr<qel_keystone2pivot>& pivot : pivots) {
        selected.push_back(qel_keystone2pivot::is_object_selected(pivot.get()));
    }
    // The step is worked out from a snapshot before the shared set changes, so a pivot that has
    // just become selected is not moved on again in the same step.
    const std::vector<bool> moved = keystone_step_selection(selected, grid_size, key);
    // This set is shared by the pivots of all elements. Adding and removing one by one, rather
    // than clearing it, leaves the selection in other elements as it was.
    std::set<qel_keystone2pivot*>& set = qel_keystone2pivot::class_selection();
    for (size_t i = 0; i < pivots.size(); ++i) {
        if (moved[i]) {
            set.insert(pivots[i].get());
        } else {
            set.erase(pivots[i].get());
        }
    }
    qel_keystone2pivot::mirror_selection();
}

void qel_keystone2element::get_texture_extent(double& u, double& v)
{
    u = 1.0;
    v = 1.0;
    // A mesh takes precedence over a picture here: with has_mesh set the extents stay at (1, 1)
    // even if picture_name is filled.
    if (kind < keystone_kind_plain || kind > keystone_kind_widened_both || has_mesh) {
        return;
    }
    if (!picture_name.empty()) {
        const skin_picture picture = load_skin_picture(
            "keystone", picture_group.empty() ? nullptr : picture_group.c_str(), picture_name.c_str());
        u = picture.u_extent;
        v = picture.v_extent;
        return;
    }
    get_render_maxuv(u, v);
}

// Grid coordinates become texture coordinates by multiplying with the extents: u_coord = 0.5 and
// an extent of 0.9375 give 0.46875. A picture uses s and t instead of u_coord and v_coord, so its
// mapping does not depend on the part of the output the pivots are set to. The result is a copy in
// pivot order; later changes to a pivot need a new call.
std::vector<keystone_control_point> qel_keystone2element::control_points(bool editor_view)
{
    double eu = 1.0;
    double ev = 1.0;
    get_texture_extent(eu, ev);
    const bool picture = !picture_name.empty();
    std::vector<keystone_control_point> points;
    points.reserve(pivots.size());
    for (const qel_ptr<qel_keystone2pivot>& pivot : pivots) {
        const qel_keystone2pivot& p = *pivot;
        keystone_control_point c;
        c.x = p.x;
        c.y = p.y;
        c.z = p.z;
        c.u = float((picture ? p.s : p.u_coord) * eu);
        c.v = float((picture ? p.t : p.v_coord) * ev);
        c.r = p.color.r;
        c.g = p.color.g;
        c.b = p.color.b;
        c.a = editor_view && kind < keystone_kind_softedge ? opacity : p.color.a;
        points.push_back(c);
    }
    return points;
}

void qel_keystone2element::collect_pivots(std::vector<qel_ptr<qel_keystone2pivot>>& list) const
{
    list.insert(list.end(), pivots.begin(), pivots.end());
}

qel_ptr<qel_keystone2pivot> qel_keystone2element::resolve_pivot_path(qel_address_tokens& tokens)
{
    // Five tokens are taken before anything is checked, so they are used up even when the path
    // turns out to be wrong. Separate statements keep the reading order fixed.
    const std::string pivot_word = tokens.next();
    const std::string col_word = tokens.next();
    const std::string col_token = tokens.next();
    const std::string row_word = tokens.next();
    const std::string row_token = tokens.next();
    int c = 0;
    int r = 0;
    if (pivot_word != "pivot" || col_word != "col" || row_word != "row" || !is_whole_number(col_token, &c) ||
        !is_whole_number(row_token, &r)) {
        return qel_ptr<qel_keystone2pivot>();
    }
    if (c < 1 || c > grid_size || r < 1 || r > grid_size) {
        return qel_ptr<qel_keystone2pivot>();
    }
    // Columns and rows count from 1, and a column's pivots lie together. In a grid of 4, column 2
    // and row 3 give 4 * 1 + 2 = 6.
    const size_t index = size_t(grid_size) * size_t(c - 1) + size_t(r - 1);
    // Catches an element whose pivot list is empty although grid_size is not, as after
    // delete_pivots.
    if (index >= pivots.size()) {
        return qel_ptr<qel_keystone2pivot>();
    }
    return pivots[index];
}

void qel_keystone2element::on_pointer_event(const qel_pointer_event& event)
{
    if (event.code == qel_code_double_click) {
        show_construction = !show_construction;
        for (const qel_ptr<qel_keystone2pivot>& pivot : pivots) {
            // Happens whether the construction is being shown or hidden; pivots of other elements
            // stay selected.
            qel_keystone2pivot::class_selection().erase(pivot.get());
        }
        qel_keystone2pivot::mirror_selection();
    }
    if (event.code == qel_code_press || event.code == qel_code_double_click) {
        select_object(this);
        if (qel_keystone2* keystone = current_keystone()) {
            keystone->open_element_page();
        }
    }
    // Tested after the toggle above: a double click that shows the construction still reaches the
    // base class, one that hides it does not.
    if (show_construction) {
        qel_pivot::on_pointer_event(event);
    }
}

void qel_keystone2element::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    // Indexes arrive as floats; 10000 and 10001 are small enough to be held exactly, so the
    // comparisons below are reliable.
    const int i = int(index);
    const int c = int(code);
    if (i == delete_button_index && c == qel_code_release && deletable) {
        message_box_request question;
        question.text = _("Delete this element?");
        question.title = _("Delete element");
        question.style = wxYES_NO;
        if (modal_dialogs::current().show_message_box(question) == wxID_YES) {
            if (qel_editor* editor = qel_editor::instance()) {
                // The editor may let go of this element during the call, so no member is touched
                // afterwards and the function returns directly.
                editor->remove_keystone_element(qel_ptr<qel_widget>(this));
            }
        }
        return;
    }
    if (i == curve_index && c == qel_code_release) {
        rebuild_blend_texture();
    }
}

// The boxes are not written, since load_xml derives them from the pivots.
void qel_keystone2element::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement element("Keystone2Element");
    element.SetAttribute("iprecision", grade);
    element.SetAttribute("inumpivots", grid_size);
    xml_set_double_attribute(&element, "frotation", rotation);
    element.SetAttribute("iscale", scale_percent);
    xml_set_double_attribute(&element, "fopacity", opacity);
    element.SetAttribute("bshowconstruction", show_construction ? 1 : 0);
    element.SetAttribute("type", kind);
    element.SetAttribute("element_name", element_name.c_str());
    element.SetAttribute("mesh_file", mesh_file.c_str());
    element.SetAttribute("mesh_current_viewer", mesh_current_viewer.c_str());
    element.SetAttribute("mesh_current_projector", mesh_current_projector.c_str());
    xml_set_double_attribute(&element, "projector_fov", projector_fov);
    xml_set_double_attribute(&element, "viewer_fov", viewer_fov);
    qel_pivot::save_xml(&element);
    // Written in list order and without a gap between them, because load_xml hands them out again
    // by position.
    for (const qel_ptr<qel_keystone2pivot>& pivot : pivots) {
        pivot->save_xml(&element);
    }
    if (qel_splinecontrol* c = curve.get()) {
        c->save_xml(&element);
    }
    // TinyXML inserts a copy, which is why the element can live on the stack and why this has to
    // come after the last attribute and child.
    parent->InsertEndChild(element);
}

// A missing mesh file ends in one of three ways: the user picks another, the name is kept without
// loading, or the user cancels and the name is dropped, after which the element has no mesh to
// look for at the next load.
void qel_keystone2element::read_mesh_attributes(const TiXmlElement& element)
{
    std::string file = text_attribute(element, "mesh_file");
    bool located = true;
    if (!file.empty()) {
        std::error_code error;
        // The overload with an error code does not throw on a file system error; such a path
        // counts as missing and leads to the question below.
        if (!std::filesystem::exists(std::filesystem::u8path(file), error)) {
            const std::filesystem::path missing = std::filesystem::u8path(file);
            file_dialog_request request;
            request.open = true;
            request.message = wxString::FromUTF8(translated_text("Error: File not found - Please locate 3DS File"));
            request.default_folder = wxString::FromUTF8(missing.parent_path().u8string());
            request.default_file = wxString::FromUTF8(missing.filename().u8string());
            request.wildcard = "*.3ds";
            const file_dialog_answer answer = modal_dialogs::current().choose_file(request);
            if (answer.confirmed) {
                file = answer.path.utf8_string();
            } else if (outside_cause::active()) {
                // Loaded for something from outside, where nobody is asked: the element goes
                // without its mesh and keeps the file's name, so that a save writes it back.
                located = false;
                log_printf("qel_keystone2element - the 3DS file %s is not there; the element goes without its mesh",
                           file.c_str());
            } else {
                file.clear();
            }
        }
    }
    // A file that does not load keeps its name, so the element writes it back.
    mesh_file = file;
    if (!mesh_file.empty() && located) {
        load_mesh(mesh_file);
    }
    // Has to follow load_mesh, which picks the first viewer and projector and sets both fields of
    // view to 60; the saved values then replace those. With a mesh and no saved name the pick of
    // load_mesh stands, without a mesh the name becomes empty.
    if (element.Attribute("mesh_current_viewer") || !has_mesh) {
        mesh_current_viewer = text_attribute(element, "mesh_current_viewer");
    }
    if (element.Attribute("mesh_current_projector") || !has_mesh) {
        mesh_current_projector = text_attribute(element, "mesh_current_projector");
    }
    read_double(element, "projector_fov", projector_fov);
    read_double(element, "viewer_fov", viewer_fov);
}

void qel_keystone2element::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        return;
    }
    try {
        int read_grade = grade;
        int read_grid = grid_size;
        read_int(*element, "iprecision", read_grade);
        read_int(*element, "inumpivots", read_grid);
        // Both numbers are checked before either is stored, so a bad grid leaves the element
        // exactly as it was. The exception ends in the report at the bottom.
        if (read_grid < keystone_surface::min_grid || read_grid > keystone_surface::max_grid ||
            read_grade < keystone_surface::min_grade || read_grade > keystone_surface::max_grade) {
            throw std::runtime_error("a grid of " + std::to_string(read_grid) + " pivots and " +
                                     std::to_string(read_grade) + " mesh cells a side is not drawn");
        }
        grade = read_grade;
        grid_size = read_grid;
        read_double(*element, "frotation", rotation);
        read_int(*element, "iscale", scale_percent);
        applied_scale = scale_percent;
        applied_rotation = rotation;
        int flag = 0;
        read_int(*element, "bshowconstruction", flag);
        show_construction = flag > 0;
        read_int(*element, "type", kind);
        double read_opacity = 0.0;
        read_double(*element, "fopacity", read_opacity);
        opacity = float(read_opacity);
        if (const TiXmlElement* own = element->FirstChildElement("Pivot")) {
            qel_pivot::load_xml(own, base);
        }
        // Makes the grid_size x grid_size pivots that the loop below fills from the file, so
        // grid_size and kind must have been read by now.
        rebuild_grid();
        const std::string name = text_attribute(*element, "element_name");
        // Without a saved name the element keeps the one it has, for a new element the translated
        // "Element".
        if (!name.empty()) {
            set_element_name(name);
        }
        read_mesh_attributes(*element);

        const TiXmlElement* xml_pivot = element->FirstChildElement("Keystone2Pivot");
        for (qel_ptr<qel_keystone2pivot>& pivot : pivots) {
            if (!xml_pivot) {
                throw std::runtime_error("the element \"" + element_name + "\" holds fewer pivots than its grid of " +
                                         std::to_string(grid_size) + " x " + std::to_string(grid_size));
            }
            pivot->load_xml(xml_pivot, base);
            // Takes the next element of any name, so the pivots have to follow one another
            // directly, as save_xml writes them.
            xml_pivot = xml_pivot->NextSiblingElement();
        }

        // The boxes start inside out so that the first pivot replaces both corners. Pivots at x =
        // -0.5 and 0.5 turn 10 and -10 into exactly -0.5 and 0.5. This holds for coordinates
        // between -10 and 10.
        keystone_box position{10.0f, 10.0f, -10.0f, -10.0f};
        keystone_box texture{10.0f, 10.0f, -10.0f, -10.0f};
        for (const qel_ptr<qel_keystone2pivot>& pivot : pivots) {
            position.x0 = std::min(position.x0, pivot->x);
            position.y0 = std::min(position.y0, pivot->y);
            position.x1 = std::max(position.x1, pivot->x);
            position.y1 = std::max(position.y1, pivot->y);
            texture.x0 = std::min(texture.x0, float(pivot->u_coord));
            texture.y0 = std::min(texture.y0, float(pivot->v_coord));
            texture.x1 = std::max(texture.x1, float(pivot->u_coord));
            texture.y1 = std::max(texture.y1, float(pivot->v_coord));
        }
        // With no pivots the boxes would still be inside out, so the old ones are kept.
        if (!pivots.empty()) {
            position_box = position;
            texture_box = texture;
        }

        // A soft edge always has its curve: one read from the file, else the straight one a new
        // soft edge starts with.
        const TiXmlElement* spline = element->FirstChildElement("SplineCurve");
        if (is_softedge() && get_strong_count() > 0 && (spline || !curve.get())) {
            if (!curve.get()) {
                curve = qel_ptr<qel_splinecontrol>(new qel_splinecontrol(default_curve_points()));
            }
            // The listener is taken off during the reading so that the curve does not send
            // commands to an element that is still loading. The ramp is therefore marked stale by
            // hand once the listener is back.
            curve->set_listener(qel_ptr<qel_widget>(), no_listener_index);
            if (spline) {
                curve->load_xml(element, base);
            }
            curve->set_listener(qel_ptr<qel_widget>(this), curve_index);
            rebuild_blend_texture();
        }
    } catch (const std::exception& error) {
        // The exception stops here; a caller gets no return value or exception to tell a failed
        // load from a good one.
        report_error("cannot load keystone2 element: " + wxString::FromUTF8(error.what()));
    } catch (...) {
        report_error("cannot load keystone2 element");
    }
}
