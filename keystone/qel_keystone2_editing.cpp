// The keystone editor's editing: the rubber band, the arrow keys and their undo, the notebook's
// commands and pages, and the drawing order.

#include <GL/glew.h>

#include "keystone/qel_keystone2.h"

#include "keystone/keystone_layout.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "widgets/qel_widgetregistry.h"

#include <wx/intl.h>

#include <algorithm>
#include <set>

namespace {

std::string editing_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// The elements whose handle (their last drawn rectangle) lies inside the rectangle, in list order.
std::vector<qel_ptr<qel_keystone2element>> elements_in_rect(const qel_rect& rect,
                                                            const std::vector<qel_ptr<qel_keystone2element>>& list)
{
    std::vector<qel_ptr<qel_keystone2element>> inside;
    for (const qel_ptr<qel_keystone2element>& element : list) {
        const qel_keystone2element* e = element.get();
        if (!e) {
            throw qel_pointer_error("Null pointer");
        }
        const qel_rect& drawn = e->get_screen_rect();
        if (rect.contains(drawn.x1, drawn.y1) && rect.contains(drawn.x2, drawn.y2)) {
            inside.push_back(element);
        }
    }
    return inside;
}

}  // namespace

void qel_keystone2::on_pointer_event(const qel_pointer_event& event)
{
    const bool was_dragging = dragging != 0;
    if (event.code == qel_code_release && was_dragging) {
        // The rectangle ends where the button was released.
        drag_end_x = float(event.x);
        drag_end_y = float(event.y);
    }
    qel_draggeablearea::on_pointer_event(event);
    if (event.code != qel_code_release || !was_dragging) {
        return;
    }
    const qel_rect rect{drag_start_x, drag_start_y, drag_end_x, drag_end_y};
    std::vector<qel_ptr<qel_keystone2pivot>> shown_pivots;
    for (const qel_ptr<qel_keystone2element>& element : elements) {
        const qel_keystone2element* e = element.get();
        if (!e) {
            throw qel_pointer_error("Null pointer");
        }
        if (e->show_construction) {
            e->collect_pivots(shown_pivots);
        }
    }
    const std::vector<qel_ptr<qel_keystone2pivot>> pivots_inside = pivots_in_rect(rect, shown_pivots);
    const std::vector<qel_ptr<qel_keystone2element>> elements_inside = elements_in_rect(rect, elements);
    page_elements = elements_inside;
    const bool adding = keystone_control_held();
    if (!adding) {
        qel_keystone2pivot::class_selection().clear();
        qel_keystone2element::class_selection().clear();
        clear_pivot_selection();
    }
    if (elements_inside.empty() || adding) {
        qel_keystone2pivot::set_selection(pivots_inside);
        if (!pivots_inside.empty()) {
            open_pivot_page();
        }
        return;
    }
    // A grabber inside takes the selection alone: the first network grabber, else the first
    // matrix-server grabber, else the first DMX grabber, and its page opens.
    struct grabber_page {
        int kind;
        void (qel_keystone2::*open)();
    };
    const grabber_page grabber_pages[] = {{keystone_kind_grabber_ip, &qel_keystone2::open_network_grabber_page},
                                          {keystone_kind_grabber_olma, &qel_keystone2::open_olma_grabber_page},
                                          {keystone_kind_grabber_dmx, &qel_keystone2::open_dmx_grabber_page}};
    for (const grabber_page& page : grabber_pages) {
        const auto grabber = std::find_if(elements_inside.begin(), elements_inside.end(),
                                          [&page](const qel_ptr<qel_keystone2element>& e) { return e->kind == page.kind; });
        if (grabber != elements_inside.end()) {
            page_elements = {*grabber};
            qel_keystone2element::set_selection(page_elements);
            (this->*page.open)();
            return;
        }
    }
    qel_keystone2element::set_selection(elements_inside);
    open_element_page();
}

void qel_keystone2::on_io_event(int32_t key_a, int32_t key_b, float value, int32_t /*kind*/,
                                int32_t /*device_code*/)
{
    if (value > 0.0f) {
        return;
    }
    const int key = key_b;
    if (key < keystone_key_left || key > keystone_key_down) {
        return;
    }
    // The modifiers as the keyboard saw them with the key (key A), or as they are now: the frame
    // may handle the key after Shift was let go.
    const int32_t modifiers = key_a > 0 ? key_a : 0;
    const bool modifiers_given = modifiers > 0;
    if ((modifiers_given && (modifiers & keystone_key_ctrl)) || keystone_control_held()) {
        const std::set<qel_keystone2pivot*>& selected = qel_keystone2pivot::class_selection();
        if (!selected.empty() && (*selected.begin())->owner) {
            (*selected.begin())->owner->move_pivot_selection(key);
        }
        return;
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    const bool shift = (modifiers_given && (modifiers & keystone_key_shift)) || (registry && registry->shift_down());
    const float step = shift ? 10.0f : 1.0f;
    int width = 0;
    int height = 0;
    get_render_size(width, height);
    const float dx = step / static_cast<float>(std::max(width, 1));
    const float dy = step / static_cast<float>(std::max(height, 1));
    const std::vector<qel_pivot*> selected = selected_pivots();
    if (selected.empty()) {
        return;
    }
    moved_pivots.clear();
    for (qel_pivot* pivot : selected) {
        moved_pivots.emplace_back(pivot);
    }
    record_before_key_move();
    start_selected_pivots_drag();
    switch (key) {
    case keystone_key_left: move_selected_pivots(-dx, 0.0f); break;
    case keystone_key_up: move_selected_pivots(0.0f, dy); break;
    case keystone_key_right: move_selected_pivots(dx, 0.0f); break;
    default: move_selected_pivots(0.0f, -dy); break;
    }
    for (qel_pivot* pivot : selected) {
        pivot->publish_position();
    }
    store_state(this);
}

keystone_pivot_move qel_keystone2::get_state()
{
    keystone_pivot_move move;
    for (const qel_ptr<qel_pivot>& pivot : moved_pivots) {
        if (const qel_pivot* p = pivot.get()) {
            move.pivots.push_back(pivot);
            move.positions.emplace_back(p->x, p->y);
        }
    }
    return move;
}

void qel_keystone2::set_state(keystone_pivot_move state)
{
    for (size_t i = 0; i < state.pivots.size() && i < state.positions.size(); ++i) {
        if (qel_pivot* p = state.pivots[i].get()) {
            p->x = float(state.positions[i].x);
            p->y = float(state.positions[i].y);
            p->publish_position();
        }
    }
}

void qel_keystone2::record_before_key_move()
{
    const keystone_pivot_move now = get_state();
    if (!history_empty() && history_cursor() == 0) {
        const keystone_pivot_move& newest = history_entry(0);
        bool same = newest.pivots.size() == now.pivots.size();
        for (size_t i = 0; same && i < now.pivots.size(); ++i) {
            same = newest.pivots[i].get() == now.pivots[i].get() && newest.positions[i] == now.positions[i];
        }
        if (same) {
            return;
        }
    }
    store_state(this);
}

void qel_keystone2::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    const int c = int(code);
    const int i = int(index);
    if (c == 9 && i == comment_index) {
        singleton_ref<qel_config> config;
        config->set_string("/keystone/", "crosshair_comment", wxString::FromUTF8(comment_button.get_text()));
        return;
    }
    if (c == -1 && i == preview_index) {
        mask.preview_opacity = preview_slider.get_value();
        return;
    }
    if (c != 1 && c != 2) {
        return;
    }
    switch (i) {
    case notebook_index:
        // The mask element's own page keeps the mask shown.
        if (bitmap_page && notebook.current_page == notebook.fourth_page_index()) {
            break;
        }
        bitmap_page = notebook.current_page == bitmap_page_index;
        if (bitmap_page && mask.element.get()) {
            page_elements = {mask.element};
            qel_keystone2element::set_selection(page_elements);
            open_element_page();
        }
        break;
    case build_index:
        build_panorama();
        break;
    case create_index:
        create_element(kind_choice.get_text());
        break;
    case pen_weight_index:
        mask.set_pen_weight(pen_weight_control.get_int());
        break;
    case pen_size_index:
        mask.set_pen_size(pen_size_control.get_int());
        break;
    case sharpness_index:
        mask.set_sharpness(sharpness_control.get_int());
        break;
    case brightness_index:
        mask.set_brightness(brightness_control.get_int());
        break;
    case import_index:
        mask.open();
        break;
    case export_index:
        mask.save();
        break;
    case clear_mask_index:
        mask.reset();
        break;
    default:
        break;
    }
}

void qel_keystone2::open_control_page(qel_keystone2elementcontrol& control, const char* title)
{
    page_control = &control;
    control.show_elements(qel_keystone2element::get_selection());
    notebook.set_fourth_page(editing_text(title), this, &qel_keystone2::draw_control_page);
}

void qel_keystone2::open_element_page()
{
    page_elements = qel_keystone2element::get_selection();
    open_control_page(element_control, "Element");
}

void qel_keystone2::open_pivot_page()
{
    pivot_control.set_pivots(qel_keystone2pivot::get_selection());
    notebook.set_fourth_page(editing_text("Pivot"), this, &qel_keystone2::draw_pivot_page);
}

void qel_keystone2::open_dmx_grabber_page()
{
    open_control_page(dmx_grabber_control, "DMX");
}

void qel_keystone2::open_olma_grabber_page()
{
    open_control_page(olma_grabber_control, "OLMA");
}

void qel_keystone2::open_network_grabber_page()
{
    open_control_page(network_grabber_control, "Network");
}

void qel_keystone2::close_selection_page()
{
    notebook.close_fourth_page();
    element_control.current.clear();
    element_control.show_elements({});
    dmx_grabber_control.current.clear();
    olma_grabber_control.current.clear();
    network_grabber_control.current.clear();
    pivot_control.set_pivots({});
}

void qel_keystone2::reorder_selected_elements(unsigned mode)
{
    bool valid = true;
    std::vector<bool> selected(elements.size(), false);
    for (size_t i = 0; i < elements.size(); ++i) {
        const qel_keystone2element* e = elements[i].get();
        if (!e) {
            throw qel_pointer_error("Null pointer");
        }
        selected[i] = std::any_of(page_elements.begin(), page_elements.end(),
                                  [e](const qel_ptr<qel_keystone2element>& p) { return p.get() == e; });
    }
    const std::vector<size_t> order = keystone_reorder(selected, mode, &valid);
    if (!valid) {
        report_error("cannot swap elements");
        return;
    }
    std::vector<qel_ptr<qel_keystone2element>> reordered;
    reordered.reserve(order.size());
    for (size_t i : order) {
        reordered.push_back(elements[i]);
    }
    elements.swap(reordered);
}

void qel_keystone2::scale_page()
{
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float w = float(std::max(viewport[2], 1));
    if (m[0] != 0.0f && m[5] != 0.0f) {
        glScalef((289.0f / w) / m[0], (289.0f / w) / m[5], 1.0f);
    }
}

void qel_keystone2::draw_keystone_page()
{
    glPushMatrix();
    scale_page();
    const rgba_color normal(0.35, 0.35, 0.35, 1.0);
    const float row = 1.05f;
    // First column.
    glPushMatrix();
    glTranslatef(0.0f, -row, 0.0f);
    glPushMatrix();
    if (!kind_choice.expanded) {
        glTranslatef(0.0f, -row, 0.0f);
        glcolor::set_color(normal);
        draw_widget_face(create_button);
    }
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, 0.3f);
    glcolor::set_color(normal);
    kind_choice.draw();
    glPopMatrix();
    // Second column.
    glTranslatef(kind_choice.width() + 0.25f, 0.0f, 0.0f);
    glTranslatef(0.0f, -row, 0.0f);
    glcolor::set_color(normal);
    draw_widget_face(panorama_button);
    glTranslatef(0.0f, -row, 0.0f);
    glcolor::set_color(normal);
    beamers.draw();
    glTranslatef(0.0f, -row, 0.0f);
    glcolor::set_color(normal);
    draw_widget_face(softedges_label);
    glPushMatrix();
    glTranslatef(softedges_label.width() + 0.05f, 0.0f, 0.0f);
    glcolor::set_color(normal);
    softedge_switch.draw();
    glPopMatrix();
    if (softedge_switch.get_value() > 0.5f) {
        glTranslatef(0.0f, -(overlap_slider.height() + 0.05f), 0.0f);
        glPushMatrix();
        glTranslatef(panorama_button.width() - overlap_slider.width(), 0.0f, 0.0f);
        glcolor::set_color(normal);
        overlap_slider.draw();
        glPopMatrix();
    }
    glTranslatef(0.0f, -row, 0.0f);
    glcolor::set_color(rgba_color(0.6, 0.0, 0.0, 1.0));
    draw_widget_face(build_button);
    glPopMatrix();
}

void qel_keystone2::draw_bitmap_page()
{
    glPushMatrix();
    scale_page();
    const rgba_color normal(0.35, 0.35, 0.35, 1.0);
    const float row = 1.05f;
    // First column: the tool, then the pen's numbers (the comment in place of weight and
    // sharpness for the crosshair with comment).
    glPushMatrix();
    glTranslatef(0.0f, -row, 0.0f);
    glPushMatrix();
    if (!tool_choice.expanded) {
        const bool commenting = mask.tool == qel_bitmask::tool_crosshair_comment;
        std::vector<qel_widget*> column{&pen_size_control, &brightness_control};
        if (commenting) {
            column.push_back(&comment_button);
        } else {
            column.push_back(&pen_weight_control);
            column.push_back(&sharpness_control);
        }
        for (qel_widget* control : column) {
            glTranslatef(0.0f, -row, 0.0f);
            glcolor::set_color(normal);
            if (control == &comment_button) {
                draw_widget_face(comment_button);
            } else {
                control->draw();
            }
        }
    }
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, 0.3f);
    glcolor::set_color(normal);
    tool_choice.draw();
    glPopMatrix();
    // Second column: the picture and clearing.
    glTranslatef(sharpness_control.width() + 2.5f, -row, 0.0f);
    for (qel_textbutton* button : {&import_button, &export_button, &clear_mask_button}) {
        glTranslatef(0.0f, -row, 0.0f);
        glcolor::set_color(normal);
        draw_widget_face(*button);
    }
    glPopMatrix();
}

void qel_keystone2::draw_io_page()
{
    glPushMatrix();
    scale_page();
    glTranslatef(0.0f, -animation_controller.height(), 0.0f);
    animation_controller.draw();
    glPopMatrix();
}

void qel_keystone2::draw_control_page()
{
    glPushMatrix();
    scale_page();
    glTranslatef(0.0f, -page_control->height(), 0.0f);
    page_control->draw();
    glPopMatrix();
}

void qel_keystone2::draw_pivot_page()
{
    glPushMatrix();
    scale_page();
    glTranslatef(0.0f, -pivot_control.height(), 0.0f);
    pivot_control.draw();
    glPopMatrix();
}
