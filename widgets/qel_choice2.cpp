/*
 * Shows one chosen element of a string list in a box and opens a list of row buttons below or
 * above it. Rows, label and scrollbar have this object as listener, and on_command tells them
 * apart by index. scroll_position links the parts: update_rows fills the row texts from it, and
 * while the list is open draw recomputes it from the scrollbar. open_list picks side and row count
 * from the screen room that draw recorded in a picking frame. The open rows are drawn over the
 * panels, and draw_open_list collects the screen area that on_pointer_event tests.
 */
#include <GL/glew.h>

#include "widgets/qel_choice2.h"

#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/singleton.h"
#include "shell/xml_numbers.h"
#include "widgets/qel_widget_xml.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// Holds plain pointers for update_all_choice2_rows; the constructor adds and the destructor
// removes, so no entry outlives its choice. A static inside the function exists before the first
// choice registers, whatever the initialisation order.
std::set<qel_choice2*>& all_choices()
{
    static std::set<qel_choice2*> choices;
    return choices;
}

const rgba_color grey(0.35, 0.35, 0.35, 1.0);
const rgba_color alternate_grey(0.35 * 0.95, 0.35 * 0.95, 0.35 * 0.95, 0.95);
// Rows report as 10, 11 and so on. The scrollbar's index 0 becomes row -10 in on_command, for
// which row() returns null.
constexpr int first_row_index = 10;

wxPoint pointer_now()
{
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        return registry->pointer_position();
    }
    return wxPoint(0, 0);
}

}  // namespace

// Below is preferred, then above; if neither holds the whole list it goes to the roomier side with
// fewer rows. Ten rows of 20 pixels need 200: with 100 below and 150 above the list goes up with
// floor(150 / 20) = 7 rows.
qel_open_list_place place_open_list(int rows, float row_pixels, float below, float above)
{
    qel_open_list_place place;
    place.rows = std::max(rows, 0);
    if (place.rows == 0 || !(row_pixels > 0.0f)) {
        return place;
    }
    below = std::max(below, 0.0f);
    above = std::max(above, 0.0f);
    const float needed = row_pixels * static_cast<float>(place.rows);
    // A pixel of rounding does not send a list to the other side.
    if (needed <= below + 1.0f) {
        return place;
    }
    if (needed <= above + 1.0f) {
        place.upward = true;
        return place;
    }
    place.upward = above > below;
    const int fitting = static_cast<int>(std::floor((place.upward ? above : below) / row_pixels));
    // At least two rows stay even when the room is smaller, but never more than were asked for.
    place.rows = std::min(place.rows, std::max(fitting, 2));
    return place;
}

void update_all_choice2_rows()
{
    for (qel_choice2* choice : all_choices()) {
        choice->update_rows();
    }
}

qel_choice2::qel_choice2()
{
    set_width(8.0f);
    y2 = 1.0f;
    if (get_strong_count() > 0) {
        const qel_ptr<qel_widget> self(this);
        scrollbar.set_listener(self, 0);
        // The label shares index 10 with the first row; on_command separates them by whether the
        // list is open.
        label.set_listener(self, first_row_index);
    }
    all_choices().insert(this);
    Singleton<qel_eventdistributor<wxMouseEvent>>::get_instance()->add_receiver(this);
}

qel_choice2::~qel_choice2()
{
    delete_rows();
    all_choices().erase(this);
    // The reference taken here and the one taken by the constructor are both given back.
    Singleton<qel_eventdistributor<wxMouseEvent>>::get_instance()->remove_receiver(this);
    Singleton<qel_eventdistributor<wxMouseEvent>>::release_instance();
    Singleton<qel_eventdistributor<wxMouseEvent>>::release_instance();
}

qel_textbutton* qel_choice2::row(int i) const
{
    if (i < 0 || i >= row_count()) {
        return nullptr;
    }
    return rows[static_cast<size_t>(i)].get();
}

void qel_choice2::delete_rows()
{
    while (!rows.empty()) {
        qel_textbutton* last = rows.back().get();
        rows.pop_back();
        delete last;
    }
}

// Keeps the caller's pointer, not a copy, so the array must stay alive while it is set here. A
// non-null list leaves the number of row buttons alone; set_visible_rows decides it.
void qel_choice2::set_elements(const wxArrayString* list)
{
    elements = list;
    if (!elements) {
        set_visible_rows(0);
        return;
    }
    const int count = element_count();
    // A moved list starts again at its first element; with the position already 0 the selected
    // index is kept.
    if (scroll_position != 0.0f && count > 0) {
        selected = 0;
        scroll_position = 0.0f;
        update_rows();
        update_text();
    }
    update_text();
    update_rows();
    scrollbar.set_value(1.0f);
    if (count > 0) {
        scrollbar.set_page_ratio(visible_rows, count);
    }
}

void qel_choice2::set_visible_rows(int n)
{
    if (!elements) {
        expanded = 0;
        opens_upward = 0;
        needs_scrollbar = 0;
        selected = 0;
        visible_rows = 0;
        scroll_position = 0.0f;
    }
    n = std::max(n, 0);
    // Remembers the wanted number. open_list may lay out fewer for lack of room, yet asks for this
    // one again at the next opening.
    visible_rows = n;
    lay_out_rows(n);
}

// Deletes and rebuilds every row, so a pointer taken from row() is not valid after this call.
// opens_upward must be set beforehand, as the scrollbar's box depends on it.
void qel_choice2::lay_out_rows(int n)
{
    delete_rows();
    needs_scrollbar = elements ? (n > 0 && n < element_count()) : 1;
    // One unit on the right is kept for the scrollbar: a width of 8 gives rows 7 wide.
    const float row_right = (x2 - x1) - (needs_scrollbar ? 1.0f : 0.0f);
    for (int i = 0; i < n; ++i) {
        auto* button = new qel_textbutton;
        button->shade = 0.0f;
        // Every row gets the same box; draw_open_list moves each one into place by translation.
        button->set_box(0.0f, 0.0f, row_right, 1.0f);
        if (get_strong_count() > 0) {
            button->set_listener(qel_ptr<qel_widget>(this), first_row_index + i);
        }
        if (button->get_strong_count() > 0) {
            rows.emplace_back(button);
        } else {
            // Without a registry nothing could refer to the row.
            delete button;
        }
    }
    if (needs_scrollbar && elements && !rows.empty()) {
        scrollbar.set_page_ratio(row_count(), element_count());
    }
    if (elements) {
        update_rows();
    }
    const float bar_left = x2 - 0.9f;
    const float rows_extent = static_cast<float>(row_count());
    if (opens_upward) {
        scrollbar.set_box(bar_left, y1 + 1.0f, x2, y1 + 1.0f + rows_extent);
    } else {
        scrollbar.set_box(bar_left, y1 - rows_extent, x2, y1);
    }
}

void qel_choice2::set_width(float w)
{
    x2 = w;
    label.x2 = w - 1.0f;
    set_visible_rows(visible_rows);
}

// Moves the selection and the scroll position together and does not tell the listener. An index
// outside the list changes nothing.
void qel_choice2::select(int index)
{
    if (!elements || static_cast<float>(index) == scroll_position || index < 0 || index >= element_count()) {
        return;
    }
    selected = index;
    scroll_position = static_cast<float>(index);
    update_rows();
    update_text();
}

void qel_choice2::select_text(const std::string& text)
{
    if (!elements) {
        return;
    }
    const wxString wanted = wxString::FromUTF8(text);
    // With duplicate texts the first match wins; without a match the selection stays.
    for (int i = 0; i < element_count(); ++i) {
        if ((*elements)[static_cast<size_t>(i)] == wanted) {
            select(i);
            return;
        }
    }
}

void qel_choice2::update_text()
{
    if (elements && selected >= 0 && selected < element_count()) {
        label.set_text((*elements)[static_cast<size_t>(selected)].utf8_string());
    }
}

void qel_choice2::update_rows()
{
    // Row i shows element first + i: at position 2.7 with five elements, four rows show elements
    // 2, 3 and 4 and an empty text. on_command ignores rows whose text is empty.
    const int first = static_cast<int>(std::trunc(scroll_position));
    for (int i = 0; i < row_count(); ++i) {
        qel_textbutton* button = row(i);
        if (!button) {
            continue;
        }
        const int k = first + i;
        if (elements && k >= 0 && k < element_count()) {
            button->set_text((*elements)[static_cast<size_t>(k)].utf8_string());
        } else {
            button->set_text(std::string());
        }
    }
}

void qel_choice2::set_value(float x)
{
    const int count = element_count();
    if (count > 0) {
        // Values count from 1, and those below 1 are taken as hundredths: 3 selects element 2,
        // while 0.5 becomes 50 and, in a list of five, is clamped to element 4.
        const float scaled = x < 1.0f ? x * 100.0f : x;
        // Clamped before the cast because converting a float outside int's range is undefined;
        // infinity and NaN become 0.
        const int k = std::isfinite(scaled) ? static_cast<int>(std::clamp(std::trunc(scaled), -1.0e9f, 1.0e9f)) : 0;
        select(std::clamp(k - 1, 0, count - 1));
    }
    // The widget's set_value, not the button's, which would add a second report to the listener.
    qel_widget::set_value(x);
    tell_listener(0.0f, 1.0f);
}

void qel_choice2::on_pointer_event(const qel_pointer_event& event)
{
    // This skips the button's handling, so raw events on the box are not passed to the listener
    // here.
    qel_widget::on_pointer_event(event);
    if (event.code == qel_code_press_elsewhere && expanded) {
        const wxPoint p = pointer_now();
        // A press inside the drawn list must keep it open: once expanded is cleared, on_command no
        // longer lets the release choose a row.
        if (!list_rect.contains(static_cast<float>(p.x), static_cast<float>(p.y))) {
            expanded = 0;
        }
    }
    if (event.code == qel_code_release) {
        list_rect.x1 = 0.0f;
        list_rect.y1 = 0.0f;
        list_rect.x2 = 0.0f;
        if (enabled) {
            if (expanded) {
                // Closing without a choice undoes any scrolling, since draw overwrites
                // scroll_position while the list is open.
                if (!row_chosen) {
                    scroll_position = static_cast<float>(saved_scroll);
                    update_rows();
                }
                expanded = 0;
            } else {
                open_list();
            }
        }
    }
}

void qel_choice2::open_list()
{
    row_chosen = 0;
    saved_scroll = static_cast<int32_t>(std::trunc(scroll_position));
    const qel_rect& r = get_screen_rect();
    const float box_pixels = std::fabs(r.y2 - r.y1);
    const float box_height = y2 - y1;
    const float top_of_room = room_top >= room_bottom ? room_top : static_cast<float>(canvas_height.load());
    // Rows are one unit high, so a row's pixels are the box's pixels divided by its height in
    // units. Screen y grows upward here: a box from 300 to 324 with room from 0 to 600 has 300
    // below and 276 above.
    const qel_open_list_place place =
        place_open_list(visible_rows, box_height > 0.0f ? box_pixels / box_height : 0.0f,
                        std::min(r.y1, r.y2) - room_bottom, top_of_room - std::max(r.y1, r.y2));
    if ((place.upward ? 1 : 0) != opens_upward || place.rows != row_count()) {
        opens_upward = place.upward ? 1 : 0;
        lay_out_rows(place.rows);
    }
    expanded = 1;
}

void qel_choice2::on_command(float index, float value, float parameter, float code)
{
    const int i = static_cast<int>(std::trunc(index)) - first_row_index;
    const int c = static_cast<int>(std::trunc(code));
    // The rows are not shown while the list is closed: what reports as the first row then is the
    // label, and a release on it opens the list as one on the box does.
    if (!expanded && i == 0) {
        if (c == qel_code_release && enabled) {
            list_rect = qel_rect{};
            open_list();
        }
        return;
    }
    // Only the shown rows: an index one past the last row reads nothing.
    qel_textbutton* button = row(i);
    if (!button || button->get_text().empty()) {
        return;
    }
    if (c == qel_code_release) {
        // The element the row shows: a scroll position a hair below a whole number (a wheel step
        // of 2 / count, say) must not round up to the next element once the row is added.
        selected = static_cast<int32_t>(std::trunc(scroll_position)) + i;
        scroll_position = static_cast<float>(selected);
        update_text();
        update_rows();
        row_chosen = 1;
        expanded = 0;
    }
    // Told last, once the selection and the closed state are in place. Other events on a filled
    // row are passed on too, with value 0.
    tell_listener(0.0f, static_cast<float>(c));
}

void qel_choice2::receive(wxMouseEvent event)
{
    wheel_step(event.GetWheelRotation());
}

void qel_choice2::wheel_step(int rotation)
{
    const int count = element_count();
    if (rotation == 0 || !expanded || count <= 1) {
        return;
    }
    // Only the direction of the rotation counts. With 20 elements the step is 0.1, which draw
    // turns into 0.1 * 20 = 2 elements; a positive rotation moves towards the top.
    const float step = (rotation < 1 ? -1.0f : 1.0f) * 2.0f / static_cast<float>(count);
    scrollbar.set_value(scrollbar.get_value() + step);
}

void qel_choice2::draw()
{
    depth_offset depth;
    advance_depth_offset(depth);
    glcolor::set_color(grey);
    qel_button::draw();
    glcolor::set_color(grey);
    draw_bevel();
    const qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (registry && registry->is_picking_frame()) {
        if (glIsEnabled(GL_SCISSOR_TEST)) {
            GLint box[4] = {0, 0, 0, 0};
            glGetIntegerv(GL_SCISSOR_BOX, box);
            room_bottom = static_cast<float>(box[1]);
            room_top = static_cast<float>(box[1] + box[3]);
        } else {
            room_bottom = 0.0f;
            room_top = static_cast<float>(canvas_height.load());
        }
    }

    advance_depth_offset(depth);
    const float w = x2 - x1;
    const float h = y2 - y1;
    glcolor::set_color(rgba_color(0.4 * 0.35, 0.4 * 0.35, 0.4 * 0.35, 1.0));
    glEnable(GL_POLYGON_SMOOTH);
    glBegin(GL_TRIANGLES);
    if (expanded) {
        glVertex2f(x1 + w - 0.8f * h, y1 + 0.8f * h);
        glVertex2f(x1 + w - 0.2f * h, y1 + 0.8f * h);
        glVertex2f(x1 + w - 0.5f * h, y1 + 0.3f * h);
    } else {
        glVertex2f(x1 + w - 0.2f * h, y1 + 0.8f * h);
        glVertex2f(x1 + w - 0.8f * h, y1 + 0.5f * h);
        glVertex2f(x1 + w - 0.2f * h, y1 + 0.2f * h);
    }
    glEnd();
    glDisable(GL_POLYGON_SMOOTH);

    advance_depth_offset(depth);
    glcolor::set_color(grey);
    label.set_enabled(enabled != 0);
    draw_widget_face(label);

    advance_depth_offset(depth);
    if (expanded && enabled && row_count() != 1) {
        if (elements) {
            // The bar's value 1 is the top of the list: 0.75 with 20 elements gives position 5.
            scroll_position = (1.0f - scrollbar.get_value()) * static_cast<float>(element_count());
            update_rows();
        }
        list_rect = get_screen_rect();
        // The rows lie over everything: they are drawn after every panel, where the box is now
        // and inside the area it is drawn in.
        GLdouble where[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, where);
        std::array<GLint, 4> area{};
        const bool clipped = glIsEnabled(GL_SCISSOR_TEST);
        if (clipped) {
            glGetIntegerv(GL_SCISSOR_BOX, area.data());
        }
        const qel_ptr<qel_choice2> self(this);
        // GL state may differ by the time this runs, so it carries its own copy of the matrix and
        // scissor area, and it asks the pointer again in case the choice is gone.
        auto draw_rows = [self, clipped, area, matrix = std::vector<GLdouble>(where, where + 16)] {
            qel_choice2* choice = self.get();
            if (!choice) {
                return;
            }
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadMatrixd(matrix.data());
            if (clipped) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(area[0], area[1], area[2], area[3]);
            } else {
                glDisable(GL_SCISSOR_TEST);
            }
            choice->draw_open_list();
            glPopMatrix();
        };
        if (qel_widgetregistry* drawing = qel_widgetregistry::instance()) {
            drawing->draw_over_panels(draw_rows);
        } else {
            draw_rows();
        }
    }
    rewind_depth_offset(depth);
}

void qel_choice2::draw_open_list()
{
    glTranslatef(0.0f, 0.0f, 100.0f);
    glPushMatrix();
    for (int i = 0; i < row_count(); ++i) {
        qel_textbutton* button = row(i);
        // The steps add up, so row 0 lies one unit from the box and row 1 two. Stepping before the
        // null check makes a missing row leave a gap.
        glTranslatef(0.0f, opens_upward ? 1.0f : -1.0f, 0.0f);
        if (!button) {
            continue;
        }
        glcolor::set_color(i % 2 == 0 ? alternate_grey : grey);
        button->draw();
        qel_rect united = list_rect;
        qel_rect::unite(button->get_screen_rect(), united);
        list_rect = united;
    }
    // Back to the choice's own coordinates, in which lay_out_rows set the scrollbar's box.
    glPopMatrix();
    if (needs_scrollbar) {
        glcolor::set_color(grey);
        scrollbar.draw();
    }
    glTranslatef(0.0f, 0.0f, -100.0f);
}

void qel_choice2::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        log_printf("qel_choice2::save_xml - no parent element; widget %s not saved", format_saved_id(id).c_str());
        return;
    }
    TiXmlElement element("Choice2");
    char text[32];
    std::snprintf(text, sizeof text, "%d", selected);
    // A plain index, written without an elements attribute, so load_xml reads it back through its
    // integer branch.
    element.SetAttribute("value", text);
    qel_widget::save_xml(&element);
    parent->InsertEndChild(element);
}

void qel_choice2::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        log_printf("qel_choice2::load_xml - no element; widget %s keeps its state", format_saved_id(id).c_str());
        return;
    }
    int index = 0;
    int count = 0;
    double fraction = 0.0;
    if (element->QueryIntAttribute("elements", &count) == TIXML_SUCCESS && count > 0) {
        xml_double_attribute(element, "value", &fraction);
        // Here the value is a fraction of the count: 10 elements and 0.35 give trunc(3.5) = 3.
        const double product = std::trunc(static_cast<double>(count) * fraction);
        index = std::isfinite(product) ? static_cast<int>(std::clamp(product, -1.0e9, 1.0e9)) : 0;
    } else if (element->QueryIntAttribute("value", &index) != TIXML_SUCCESS) {
        index = 0;
    }
    // The index is checked against the list set at this moment, so the elements must be set before
    // loading.
    select(index);
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget")) {
        qel_widget::load_xml(inner, base);
    }
}
