/*
 * Shows the settings of the selected keystone elements in a panel and writes changes back to them.
 * show_elements takes the selection, fills the fields and builds, for grade, pivots, rotation and
 * scale, a list of the elements that a change may reach. Widgets report to on_command, which
 * handles buttons and choices itself and passes those four fields to apply_to_elements. The armed
 * flag ties the two directions together: it is false while the panel sets its own fields, so that
 * showing a value does not write it back. FOV, projector, viewer and mesh loading need exactly one
 * selected element.
 */
#include <GL/glew.h>

#include "keystone/qel_keystone2elementcontrol.h"

#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/program_path.h"
#include "show/qel_editor.h"
#include "widgets/modal_dialogs.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace {

// Without a translation catalogue set up, the text is returned as it stands, so the panel can be
// built before or without wx translations.
std::string element_panel_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// Throws instead of returning null, for loops that need the element to exist. Callers that can
// live without one test get() themselves.
qel_keystone2element& element_of(const qel_ptr<qel_keystone2element>& pointer)
{
    qel_keystone2element* element = pointer.get();
    if (!element) {
        throw qel_pointer_error("Null pointer");
    }
    return *element;
}

void setup_field(qel_intcontrol& field, const char* caption, int low, int high, int start)
{
    field.set_bounds(low, high, 1);
    field.set_caption(element_panel_text(caption));
    field.set_int(start);
}

}  // namespace

// Listeners are attached after the captions, starting values and first choice are set, so none of
// that setup comes back through on_command.
qel_keystone2elementcontrol::qel_keystone2elementcontrol()
{
    setup_field(grade_control, "Grade ", 2, 128, 2);
    setup_field(pivots_control, "Pivots ", 2, 8, 2);
    setup_field(rotation_control, "Rotation ", -1800, 1800, 0);
    setup_field(scale_control, "Scale ", 50, 150, 100);
    const char* order_texts[4] = {"++", "+", "-", "--"};
    for (int i = 0; i < 4; ++i) {
        qel_textbutton& b = order_button_parts[i];
        b.set_box(0.0f, 0.0f, 2.0f, 1.0f);
        b.set_text(order_texts[i]);
        b.set_label("Change element drawing order");
        order_buttons.emplace_back(&b);
    }
    load_mesh_button.set_text(element_panel_text("Load 3DS"));
    load_mesh_button.set_box(0.0f, 0.0f, 4.45f, 1.0f);
    duplicate_button.set_text(element_panel_text("Duplicate"));
    duplicate_button.set_box(0.0f, 0.0f, 4.45f, 1.0f);
    projector_mesh_choice.set_width(load_mesh_button.width());
    viewer_mesh_choice.set_width(load_mesh_button.width());
    setup_field(viewer_fov_control, "Viewer FOV", 5, 170, 45);
    setup_field(projector_fov_control, "Projector FOV", 5, 170, 45);
    viewer_fov_control.set_x2(load_mesh_button.width() - 2.0f);
    projector_fov_control.set_x2(load_mesh_button.width() - 2.0f);
    list_pictures(make_program_path("skin/keystone").utf8_string(), picture_names, group_names);
    // Spans two buttons and the gap between them: 2 * 4.45 + 0.1 = 9.0.
    const float choice_width = 2.0f * duplicate_button.width() + 0.1f;
    picture_choice.set_elements(&picture_names);
    picture_choice.set_visible_rows(3);
    picture_choice.set_width(choice_width);
    picture_choice.select_text("Video");
    group_choice.set_elements(&group_names);
    group_choice.set_visible_rows(4);
    group_choice.set_width(choice_width);
    picture_choice.set_label(element_panel_text("Picture shown in place of the output"));
    group_choice.set_label(element_panel_text("Picture group"));
    projector_mesh_choice.set_label(element_panel_text("Projector of the 3DS scene"));
    viewer_mesh_choice.set_label(element_panel_text("Viewer of the 3DS scene"));
    const qel_ptr<qel_widget> self(this);
    grade_control.set_listener(self, grade_index);
    pivots_control.set_listener(self, pivots_index);
    rotation_control.set_listener(self, rotation_index);
    scale_control.set_listener(self, scale_index);
    for (int i = 0; i < 4; ++i) {
        // The four buttons take consecutive indices from order_top_index, which on_command turns
        // back into 0 to 3. Their order in order_texts therefore decides what they do.
        order_button_parts[i].set_listener(self, order_top_index + i);
    }
    duplicate_button.set_listener(self, duplicate_index);
    load_mesh_button.set_listener(self, load_mesh_index);
    viewer_mesh_choice.set_listener(self, viewer_mesh_index);
    projector_mesh_choice.set_listener(self, projector_mesh_index);
    viewer_fov_control.set_listener(self, viewer_fov_index);
    projector_fov_control.set_listener(self, projector_fov_index);
    picture_choice.set_listener(self, picture_index);
    group_choice.set_listener(self, group_index);
    set_box(0.0f, 0.0f, 19.5f, 6.25f);
}

// The choices hold pointers to string arrays that belong to this object or to an element. They are
// detached before the members are destroyed.
qel_keystone2elementcontrol::~qel_keystone2elementcontrol()
{
    projector_mesh_choice.set_elements(nullptr);
    viewer_mesh_choice.set_elements(nullptr);
    picture_choice.set_elements(nullptr);
    group_choice.set_elements(nullptr);
}

// Finds .png files in the folder and below it. Sets sort the names and drop duplicates, so a
// picture present in several groups is listed once. A missing folder leaves "Video" as the sole
// picture and no groups. The error_code overloads keep file system errors from throwing; a failed
// step ends the search with what was found so far.
void qel_keystone2elementcontrol::list_pictures(const std::string& folder, wxArrayString& pictures,
                                                wxArrayString& groups)
{
    std::set<std::string> picture_set{"Video"};
    std::set<std::string> group_set;
    std::error_code error;
    namespace fs = std::filesystem;
    if (fs::is_directory(folder, error)) {
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            const fs::path& path = it->path();
            // The comparison is case-sensitive, so a file ending in .PNG is passed over.
            if (!it->is_regular_file(error) || path.extension() != ".png") {
                continue;
            }
            const std::string file = path.filename().string();
            // The name is cut at its first dot, not the last: soft/left.wide.png gives picture
            // "left" and group "soft". A file lying directly in the folder gets the folder's own
            // name as its group.
            picture_set.insert(file.substr(0, file.find('.')));
            group_set.insert(path.parent_path().filename().string());
        }
    }
    pictures.Clear();
    groups.Clear();
    for (const std::string& name : picture_set) {
        pictures.Add(wxString::FromUTF8(name));
    }
    for (const std::string& name : group_set) {
        groups.Add(wxString::FromUTF8(name));
    }
}

// Takes over a selection and shows it. A field is usable if the selected elements agree on its
// value; otherwise its list is empty and the field disabled. An empty selection leaves the four
// lists empty, so later changes reach no element.
void qel_keystone2elementcontrol::show_elements(std::vector<qel_ptr<qel_keystone2element>> elements)
{
    grade_list.clear();
    pivots_list.clear();
    rotation_list.clear();
    scale_list.clear();
    current = std::move(elements);
    if (current.empty()) {
        return;
    }
    qel_keystone2element& first = element_of(current.front());
    if (first.has_mesh) {
        projector_mesh_choice.set_elements(&first.mesh_projector_names);
        viewer_mesh_choice.set_elements(&first.mesh_viewer_names);
        projector_mesh_choice.select(0);
        viewer_mesh_choice.select(0);
        projector_mesh_choice.set_visible_rows(int(first.mesh_projector_names.size()));
        viewer_mesh_choice.set_visible_rows(int(first.mesh_viewer_names.size()));
        // The fields show whole degrees; a single element takes them over, as a change of the
        // field would. With several elements the fields only show the first one's.
        armed = false;
        // The fraction is dropped and the result held within the field's bounds: 62.7 shows as 62,
        // and 3.0 as 5.
        projector_fov_control.set_int(int32_t(std::clamp(std::trunc(first.projector_fov), 5.0, 170.0)));
        viewer_fov_control.set_int(int32_t(std::clamp(std::trunc(first.viewer_fov), 5.0, 170.0)));
        armed = true;
        if (current.size() == 1) {
            first.projector_fov = projector_fov_control.get_int();
            first.viewer_fov = viewer_fov_control.get_int();
        }
    } else {
        // Points the choices away from the name arrays of an element shown earlier.
        projector_mesh_choice.set_elements(&no_mesh_names);
        viewer_mesh_choice.set_elements(&no_mesh_names);
    }
    // The first element agrees with itself, so it starts the four lists; the loop below compares
    // the others with it.
    for (auto* list : {&grade_list, &pivots_list, &rotation_list, &scale_list}) {
        list->push_back(current.front());
    }
    first_grade = first.grade;
    first_grid_size = first.grid_size;
    first_rotation = first.rotation;
    first_scale = first.scale_percent;
    // Once a list is empty it stays so, which makes a single mismatch final. Grades 4, 4, 8, 4
    // grow the list to two, clear it at the 8, and the last 4 is not added again.
    auto keep = [](std::vector<qel_ptr<qel_keystone2element>>& list, const qel_ptr<qel_keystone2element>& e,
                   bool same) {
        if (list.empty()) {
            return;
        }
        if (same) {
            list.push_back(e);
        } else {
            list.clear();
        }
    };
    for (size_t i = 1; i < current.size(); ++i) {
        const qel_keystone2element& e = element_of(current[i]);
        keep(grade_list, current[i], e.grade == first_grade);
        keep(pivots_list, current[i], e.grid_size == first_grid_size);
        keep(rotation_list, current[i], e.rotation == first_rotation);
        keep(scale_list, current[i], e.scale_percent == first_scale);
    }
    // set_int may notify the panel, and apply_to_elements would then write half-updated fields
    // into the new selection. It returns at once while armed is false.
    armed = false;
    grade_control.set_enabled(!grade_list.empty());
    pivots_control.set_enabled(!pivots_list.empty());
    rotation_control.set_enabled(!rotation_list.empty());
    scale_control.set_enabled(!scale_list.empty());
    if (!grade_list.empty()) {
        grade_control.set_int(first_grade);
    }
    if (!pivots_list.empty()) {
        pivots_control.set_int(first_grid_size);
    }
    if (!scale_list.empty()) {
        scale_control.set_int(first_scale);
    }
    if (!rotation_list.empty()) {
        // The field counts hundredths: 1.239 becomes 123.9 and shows as 123. The clamp keeps a
        // huge value within int32_t, where the conversion would otherwise be undefined.
        rotation_control.set_int(int32_t(std::trunc(std::clamp(first_rotation * 100.0, -2.0e9, 2.0e9))));
    }
    armed = true;
}

// Reads the same selection again, for when an element changed by other means than these fields.
void qel_keystone2elementcontrol::refresh()
{
    std::vector<qel_ptr<qel_keystone2element>> copy = current;
    show_elements(std::move(copy));
}

// Gives a null pointer unless exactly one element is selected, with a message if report is set.
// The pointer returned may itself be null if the element is gone, so callers test get() in either
// case.
qel_ptr<qel_keystone2element> qel_keystone2elementcontrol::get_single_element(bool report)
{
    if (current.empty()) {
        if (report) {
            report_error("Error: Nothing selected");
        }
        return qel_ptr<qel_keystone2element>();
    }
    if (current.size() > 1) {
        if (report) {
            report_error("Error: More than one element selected");
        }
        return qel_ptr<qel_keystone2element>();
    }
    return current.front();
}

// Writes the four fields to the elements in their lists. Fields whose elements disagree have empty
// lists and change nothing.
void qel_keystone2elementcontrol::apply_to_elements()
{
    if (!armed) {
        return;
    }
    // Compared with the value last shown or applied, so a command from another field leaves the
    // grades alone.
    if (grade_control.get_int() != first_grade) {
        for (const qel_ptr<qel_keystone2element>& e : grade_list) {
            element_of(e).grade = grade_control.get_int();
        }
        first_grade = grade_control.get_int();
    }
    if (pivots_control.get_int() != first_grid_size) {
        for (const qel_ptr<qel_keystone2element>& e : pivots_list) {
            qel_keystone2element& element = element_of(e);
            element.grid_size = pivots_control.get_int();
            // The grid is rebuilt for the new pivot count, which is why an unchanged count is
            // filtered out above.
            element.rebuild_grid();
        }
        first_grid_size = pivots_control.get_int();
    }
    // Rotation and scale have no such test: they are written whichever field sent the command. A
    // field value of 450 sets a rotation of 4.5.
    for (const qel_ptr<qel_keystone2element>& e : rotation_list) {
        qel_keystone2element& element = element_of(e);
        element.rotation = rotation_control.get_int() * 0.01;
        element.apply_rotation();
    }
    for (const qel_ptr<qel_keystone2element>& e : scale_list) {
        qel_keystone2element& element = element_of(e);
        element.scale_percent = scale_control.get_int();
        element.apply_scale();
    }
}

// Handles two codes and ignores others: a release comes from the buttons and choices, code 2 from
// the number fields. The index is the one given to set_listener in the constructor.
void qel_keystone2elementcontrol::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    const int i = int(index);
    const int c = int(code);
    if (c == qel_code_release) {
        if (i >= order_top_index && i <= order_bottom_index) {
            if (qel_editor* editor = qel_editor::instance()) {
                editor->reorder_keystone_elements(unsigned(i - order_top_index));
            }
        } else if (i == duplicate_index) {
            if (qel_editor* editor = qel_editor::instance()) {
                editor->duplicate_keystone_element();
            }
        } else if (i == load_mesh_index) {
            load_mesh_file();
        } else if (i == viewer_mesh_index || i == projector_mesh_index) {
            if (qel_keystone2element* element = get_single_element(true).get()) {
                (i == viewer_mesh_index ? element->mesh_current_viewer : element->mesh_current_projector) =
                    (i == viewer_mesh_index ? viewer_mesh_choice : projector_mesh_choice).get_text();
            }
        } else if (i == picture_index || i == group_index) {
            const std::string picture = picture_choice.get_text();
            const std::string group = group_choice.get_text();
            for (const qel_ptr<qel_keystone2element>& e : current) {
                qel_keystone2element& element = element_of(e);
                // An empty name stands for "Video" and makes bind_source_texture go on to the
                // element's usual source. The group is stored too but has no effect then. Unlike
                // the mesh settings, this goes to the whole selection.
                element.picture_name = picture == "Video" ? std::string() : picture;
                element.picture_group = group;
            }
        }
        return;
    }
    if (c == 2) {
        if (i == viewer_fov_index || i == projector_fov_index) {
            // Tested before the element is fetched: show_elements sets these fields for a multiple
            // selection too, and get_single_element would then report an error nobody caused.
            if (!armed) {
                return;
            }
            if (qel_keystone2element* element = get_single_element(true).get()) {
                if (i == viewer_fov_index) {
                    element->viewer_fov = viewer_fov_control.get_int();
                } else {
                    element->projector_fov = projector_fov_control.get_int();
                }
            }
            return;
        }
        apply_to_elements();
    }
}

// The selection is checked before the dialog opens, so the user is not asked for a file that has
// no element to go to. Cancelling changes nothing.
void qel_keystone2elementcontrol::load_mesh_file()
{
    qel_ptr<qel_keystone2element> single = get_single_element(true);
    qel_keystone2element* element = single.get();
    if (!element) {
        return;
    }
    file_dialog_request request;
    request.open = true;
    request.message = wxString::FromUTF8(element_panel_text("3DS File"));
    request.wildcard = "*.3ds";
    const file_dialog_answer answer = modal_dialogs::current().choose_file(request);
    if (!answer.confirmed) {
        return;
    }
    element->load_mesh(answer.path.utf8_string());
    // The refresh fills the projector and viewer choices from the new scene. They show entry 0,
    // which is also what load_mesh makes current.
    if (element->has_mesh) {
        refresh();
    }
}

// Lays the panel out from its top left corner by moving the matrix. Small steps in z put later
// parts in front.
void qel_keystone2elementcontrol::draw()
{
    glPushMatrix();
    const rgba_color theme(0.35, 0.35, 0.35, 1.0);
    glTranslatef(0.1f, y2 - 0.1f, 0.0f);
    // First column, top down: each widget drawn after moving down by its height.
    glPushMatrix();
    for (qel_intcontrol* field : {&pivots_control, &grade_control, &rotation_control, &scale_control}) {
        // A widget is drawn upwards from the origin, hence the move down by its height first. With
        // a height of 1, the first field's base is at -1, and after the 0.1 gap the second one's
        // is at -2.1.
        glTranslatef(0.0f, -field->height(), 0.01f);
        glcolor::set_color(theme);
        field->draw();
        glTranslatef(0.0f, -0.1f, 0.0f);
    }
    glTranslatef(0.0f, -order_button_parts[0].height(), 0.01f);
    glPushMatrix();
    for (qel_textbutton& b : order_button_parts) {
        glcolor::set_color(theme);
        draw_widget_face(b);
        glTranslatef(b.width(), 0.0f, 0.0f);
    }
    glPopMatrix();
    glPopMatrix();
    // Second column, right of Pivots, its first row level with Pivots.
    glTranslatef(pivots_control.width() + 0.1f, 0.0f, 0.0f);
    // Taken even if no button is drawn, so the picture choice below stays in place when several
    // elements are selected.
    glTranslatef(0.0f, -duplicate_button.height(), 0.01f);
    const qel_keystone2element* single = current.size() == 1 ? current.front().get() : nullptr;
    // A single element with a mesh gets the scene's choices and FOV fields here, a single one
    // without gets the two buttons, and several get neither.
    if (single && single->has_mesh) {
        // The open list of either choice lies over the rest of the column.
        const bool open = projector_mesh_choice.expanded || viewer_mesh_choice.expanded;
        if (!open) {
            glPushMatrix();
            glTranslatef(0.0f, -0.1f - projector_fov_control.height(), 0.0f);
            glcolor::set_color(theme);
            projector_fov_control.draw();
            glTranslatef(projector_mesh_choice.width() + 0.1f, 0.0f, 0.0f);
            glcolor::set_color(theme);
            viewer_fov_control.draw();
            glPopMatrix();
        }
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, 0.1f);
        glcolor::set_color(theme);
        projector_mesh_choice.draw();
        glTranslatef(projector_mesh_choice.width() + 0.1f, 0.0f, 0.0f);
        glcolor::set_color(theme);
        viewer_mesh_choice.draw();
        glPopMatrix();
        if (open) {
            // Closes the outermost matrix before the early return; the inner ones are closed by
            // now.
            glPopMatrix();
            return;
        }
        // The FOV fields take up a second row, so what follows starts one row lower than it does
        // without a mesh.
        glTranslatef(0.0f, -0.1f - projector_fov_control.height(), 0.0f);
    } else if (single) {
        glcolor::set_color(theme);
        draw_widget_face(load_mesh_button);
        glPushMatrix();
        glTranslatef(duplicate_button.width() + 0.1f, 0.0f, 0.0f);
        glcolor::set_color(theme);
        draw_widget_face(duplicate_button);
        glPopMatrix();
    }
    glTranslatef(0.0f, -0.1f - picture_choice.height(), 0.0f);
    // The open lists lie over what follows them.
    if (!picture_choice.expanded) {
        glPushMatrix();
        glTranslatef(0.0f, -0.1f - group_choice.height(), 0.0f);
        glcolor::set_color(theme);
        group_choice.draw();
        glPopMatrix();
    }
    // Raised so that the group choice's open list and the picture choice do not lie at the same
    // depth.
    glTranslatef(0.0f, 0.0f, 0.1f);
    glcolor::set_color(theme);
    picture_choice.draw();
    glPopMatrix();
}
