/*
 * Edits several selected keystone pivots through one set of shared values. set_pivots distributes
 * the selection into one list per property and loads the controls from the first pivot. A
 * control's report then reaches on_command, which takes the new value into a member and calls
 * apply_to_pivots to write the members into the pivots of each list. An empty list therefore means
 * that its property is left alone. The active flag is down while set_pivots fills the controls, so
 * that their own reports cannot write back. Pixel positions are converted with the render size,
 * read anew at each load and each write.
 */
#include <GL/glew.h>

#include "keystone/qel_keystone2pivotcontrol.h"

#include "keystone/qel_keystone2element.h"
#include "shell/gl_state.h"
#include "shell/output_size.h"

#include <wx/intl.h>

#include <algorithm>

namespace {

// Fills the mode list and also serves the comparison in draw, so both sides go through the same
// lookup; with no translation object installed the text comes back as it is.
std::string pivot_panel_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// Turns an empty pointer into an exception, so the callers can use the reference without a check
// of their own.
qel_keystone2pivot& pivot_of(const qel_ptr<qel_keystone2pivot>& pointer)
{
    qel_keystone2pivot* pivot = pointer.get();
    if (!pivot) {
        throw qel_pointer_error("Null pointer");
    }
    return *pivot;
}

void render_size_of(double& w, double& h)
{
    int rw = 1;
    int rh = 1;
    get_render_size(rw, rh);
    // At least 1 in each direction, because apply_to_pivots divides by these values.
    w = double(std::max(rw, 1));
    h = double(std::max(rh, 1));
}

}  // namespace

qel_keystone2pivotcontrol::qel_keystone2pivotcontrol() : color(glcolor::current())
{
    mode_texts.Add(wxString::FromUTF8(pivot_panel_text("Pos")));
    mode_texts.Add(wxString::FromUTF8(pivot_panel_text("Color")));
    mode_choice.set_elements(&mode_texts);
    mode_choice.set_visible_rows(2);
    mode_choice.set_width(3.0f);
    spin.set_x2(5.0f);
    hor_button.set_x2(1.5f);
    ver_button.set_x2(1.5f);
    hor_button.set_text("Hor");
    ver_button.set_text("Ver");
    double w = 1.0;
    double h = 1.0;
    render_size_of(w, h);
    pixel_x.set_x2(6.0f);
    pixel_y.set_x2(6.0f);
    // The casts cut toward zero: a render width of 1000 gives -100 to 1100, so a pivot can be put
    // a tenth of the output beyond either edge.
    pixel_x.set_bounds(int32_t(-0.1 * w), int32_t(1.1 * w), 1);
    pixel_y.set_bounds(int32_t(-0.1 * h), int32_t(1.1 * h), 1);
    pixel_x.set_caption(pivot_panel_text("Pixel X"));
    pixel_y.set_caption(pivot_panel_text("Pixel Y"));
    pixel_x.set_label("The x pixel position");
    pixel_y.set_label("The y pixel position");
    // The index given with each listener comes back as the first argument of on_command and
    // selects the case there.
    const qel_ptr<qel_widget> self(this);
    hor_button.set_listener(self, hor_index);
    ver_button.set_listener(self, ver_index);
    spin.set_listener(self, spin_index);
    pixel_x.set_listener(self, pixel_x_index);
    pixel_y.set_listener(self, pixel_y_index);
    color_picker.set_listener(self, color_index);
    spin.set_target(qel_ptr<qel_widget>());
    set_box(0.0f, 0.0f, 17.25f, 6.0f);
}

qel_keystone2pivotcontrol::~qel_keystone2pivotcontrol()
{
    // The choice was given the address of mode_texts in the constructor; it is taken back before
    // the members are destroyed.
    mode_choice.set_elements(nullptr);
}

void qel_keystone2pivotcontrol::set_pivots(std::vector<qel_ptr<qel_keystone2pivot>> selection)
{
    hor_list.clear();
    ver_list.clear();
    color_list.clear();
    pixel_x_list.clear();
    pixel_y_list.clear();
    // The lists are already empty here, so later reports may change members but reach no pivot.
    if (selection.empty()) {
        return;
    }
    // The first pivot is the reference: the others are compared with it, and the controls show its
    // values.
    const qel_keystone2pivot& first = pivot_of(selection.front());
    for (auto* list : {&hor_list, &ver_list, &color_list, &pixel_x_list, &pixel_y_list}) {
        list->push_back(selection.front());
    }
    // Once a pivot differs the list is emptied, and an empty list refuses every later pivot, even
    // an equal one. With u values 0.25, 0.25, 0.5, 0.25 the list grows to two, is cleared at the
    // third and stays empty at the fourth. The first pivot must be in the list beforehand, or
    // nothing would ever be added.
    auto keep = [](std::vector<qel_ptr<qel_keystone2pivot>>& list, const qel_ptr<qel_keystone2pivot>& p, bool same) {
        if (list.empty()) {
            return;
        }
        if (same) {
            list.push_back(p);
        } else {
            list.clear();
        }
    };
    for (size_t i = 1; i < selection.size(); ++i) {
        const qel_keystone2pivot& p = pivot_of(selection[i]);
        // Colour is not compared, so the picker stays enabled for pivots of different colours.
        color_list.push_back(selection[i]);
        // Equality is exact, without a tolerance: values that differ in the last bit count as
        // different.
        keep(hor_list, selection[i], p.u_coord == first.u_coord);
        keep(ver_list, selection[i], p.v_coord == first.v_coord);
        keep(pixel_x_list, selection[i], p.x == first.x);
        keep(pixel_y_list, selection[i], p.y == first.y);
    }
    // The spin control lets go of its old target, which may be disabled for the new selection.
    spin.set_target(qel_ptr<qel_widget>());
    pixel_x_value = 0.0;
    pixel_y_value = 0.0;
    // From here until the flag is raised again apply_to_pivots returns at once and reports with
    // code 2 are dropped.
    active = false;
    hor_button.set_enabled(!hor_list.empty());
    ver_button.set_enabled(!ver_list.empty());
    pixel_x.set_enabled(!pixel_x_list.empty());
    pixel_y.set_enabled(!pixel_y_list.empty());
    color_picker.set_enabled(!color_list.empty());
    if (hor_list.empty()) {
        hor_button.set_text("--");
    } else {
        hor = first.u_coord;
        hor_button.set_text("Hor");
        hor_button.set_value(float(hor));
    }
    if (ver_list.empty()) {
        ver_button.set_text("--");
    } else {
        ver = first.v_coord;
        ver_button.set_text("Ver");
        ver_button.set_value(float(ver));
    }
    double w = 1.0;
    double h = 1.0;
    render_size_of(w, h);
    if (!pixel_x_list.empty()) {
        // The member keeps the fraction while the field shows whole pixels: 0.3337 of a width of
        // 1920 is 640.704, shown as 640. Applying some other value then writes 640.704 / 1920 back
        // and the pivot stays where it was.
        pixel_x_value = pivot_of(pixel_x_list.front()).get_absolute_position().first * w;
        pixel_x.set_int(int32_t(pixel_x_value));
        pixel_x.update();
    }
    if (!pixel_y_list.empty()) {
        pixel_y_value = pivot_of(pixel_y_list.front()).get_absolute_position().second * h;
        pixel_y.set_int(int32_t(pixel_y_value));
        pixel_y.update();
    }
    if (!color_list.empty()) {
        color = first.get_color();
        color_picker.set_color(float(color.r), float(color.g), float(color.b), float(color.a));
    }
    active = true;
}

// All lists are written, whichever control reported, so the members must hold current values for
// each property before the call.
void qel_keystone2pivotcontrol::apply_to_pivots()
{
    if (!active) {
        return;
    }
    for (const qel_ptr<qel_keystone2pivot>& p : hor_list) {
        pivot_of(p).set_u_coord(hor);
    }
    for (const qel_ptr<qel_keystone2pivot>& p : ver_list) {
        pivot_of(p).set_v_coord(ver);
    }
    for (const qel_ptr<qel_keystone2pivot>& p : color_list) {
        pivot_of(p).set_color(color);
    }
    double w = 1.0;
    double h = 1.0;
    render_size_of(w, h);
    for (const qel_ptr<qel_keystone2pivot>& p : pixel_x_list) {
        qel_keystone2pivot& pivot = pivot_of(p);
        // Only x changes: the y passed is the pivot's present one. The loop for y runs afterwards
        // and so reads the x written here.
        pivot.set_absolute_position(pixel_x_value / w, pivot.get_absolute_position().second);
    }
    for (const qel_ptr<qel_keystone2pivot>& p : pixel_y_list) {
        qel_keystone2pivot& pivot = pivot_of(p);
        pivot.set_absolute_position(pivot.get_absolute_position().first, pixel_y_value / h);
    }
}

// The index and code arrive as floats and are cut to integers. The buttons, the spin control and
// the picker are heard on codes -1, 0 and 1, the two pixel fields on code 2 alone; any other pair
// returns before the pivots are written.
void qel_keystone2pivotcontrol::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    const int i = int(index);
    const int c = int(code);
    if (c == -1 || c == 0 || c == 1) {
        switch (i) {
        case hor_index:
            // A disabled button stands for an empty list, so it must not become the spin control's
            // target either.
            if (!hor_button.enabled) {
                return;
            }
            spin.set_target(qel_ptr<qel_widget>(&hor_button));
            spin_target = 0;
            hor = hor_button.get_value();
            break;
        case ver_index:
            if (!ver_button.enabled) {
                return;
            }
            spin.set_target(qel_ptr<qel_widget>(&ver_button));
            spin_target = 1;
            ver = ver_button.get_value();
            break;
        case spin_index:
        case color_index: {
            const rgba_color picked = color_picker.get_color();
            // The picker's alpha is replaced by 1, so a picked colour is opaque.
            color = rgba_color(picked.r, picked.g, picked.b, 1.0);
            break;
        }
        default:
            return;
        }
    } else if (c == 2) {
        // While the panel sets its controls their reports are not taken: the shared position
        // stays exact instead of being cut to the whole pixel the field shows.
        if (!active) {
            return;
        }
        if (i == pixel_x_index) {
            pixel_x_value = pixel_x.get_int();
        } else if (i == pixel_y_index) {
            pixel_y_value = pixel_y.get_int();
        } else {
            return;
        }
    } else {
        return;
    }
    apply_to_pivots();
}

void qel_keystone2pivotcontrol::draw()
{
    glPushMatrix();
    glcolor::set_color(rgba_color(0.15, 0.15, 0.15, 1.0));
    qel_button::draw();
    draw_bevel();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glTranslatef(0.25f, y2 - 0.25f - mode_choice.height(), 0.0f);
    // This inner matrix is dropped after the page's controls, which brings the choice back to its
    // own corner however far the rows have moved.
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
    // The choice's open list is drawn last, over the rest.
    const bool position_mode = mode_choice.get_text() == pivot_panel_text("Pos");
    if (position_mode) {
        const rgba_color plain(0.35, 0.35, 0.35, 1.0);
        const rgba_color marked(0.6, 0.0, 0.0, 1.0);
        glTranslatef(0.0f, -1.1f, 0.01f);
        glcolor::set_color(plain);
        spin.draw();
        glPushMatrix();
        glTranslatef(spin.width() + 0.1f, 0.0f, 0.0f);
        glcolor::set_color(spin_target == 0 ? marked : plain);
        draw_widget_face(hor_button);
        glTranslatef(hor_button.width() + 0.1f, 0.0f, 0.0f);
        glcolor::set_color(spin_target == 1 ? marked : plain);
        draw_widget_face(ver_button);
        glPopMatrix();
        // The row step belongs to the drawn field, so when the x values differ Pixel Y moves up
        // into the first row.
        if (!pixel_x_list.empty()) {
            glTranslatef(0.0f, -1.25f, 0.0f);
            glcolor::set_color(plain);
            pixel_x.draw();
        }
        if (!pixel_y_list.empty()) {
            glTranslatef(0.0f, -1.25f, 0.0f);
            glcolor::set_color(plain);
            pixel_y.draw();
        }
    } else {
        glTranslatef(0.0f, -0.1f, 0.01f);
        glScalef(0.8f, 0.8f, 1.0f);
        // After the scale this move shrinks too: a picker of height 5 drops by 4 units.
        glTranslatef(0.0f, -color_picker.height(), 0.0f);
        color_picker.draw();
    }
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, 0.2f);
    glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
    mode_choice.draw();
    glPopMatrix();
}
