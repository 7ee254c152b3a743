#pragma once
// The drop-down list of the widget toolkit: a box showing the selected element of a list of
// texts which, released on (its label as well as its arrow), unfolds a column of rows below
// itself, or above itself when the window has no room for the rows below (opens_upward), with a
// scroll bar when the list is longer than the rows. A list that fits on neither side opens on the
// side with more room with as many rows as fit there. The list belongs to the owner;
// the choice keeps a pointer to it and shows what it holds at each refresh, so the list must
// stay valid while the choice may draw or select. Owners replace it with set_elements and then
// call set_visible_rows. The mouse wheel scrolls an open list. GUI thread only.
//
// Closing: a second release on the box (restoring the scroll position it had when it opened,
// unless a row was clicked), a click on a row (which selects it), or a press anywhere outside the
// open list.

#include "widgets/qel_button.h"
#include "widgets/qel_eventdistributor.h"
#include "widgets/qel_rect.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_textbutton.h"

#include <wx/arrstr.h>
#include <wx/event.h>

#include <cstdint>
#include <string>
#include <vector>

// Where an open list goes: rows of row_pixels each, with below and above pixels of room under and
// over the box. Below when the rows fit there, else above when they fit there, else on the side
// with more room with the rows that fit (at least two, since a list of one row does not open).
struct qel_open_list_place {
    bool upward = false;
    int rows = 0;
};
qel_open_list_place place_open_list(int rows, float row_pixels, float below, float above);

class qel_choice2 : public qel_eventreceiver<wxMouseEvent>, public qel_button {
public:
    // Box 0, 0, 8, 1; the scroll bar and the label report to the choice (indices 0 and 10);
    // enters the set of list choices and the mouse-event receivers.
    qel_choice2();
    // Deletes the rows, leaves both sets.
    ~qel_choice2() override;

    int type_id() const override { return 21; }

    // The owner's list (not owned; null for none). A non-empty list brings a scrolled choice back
    // to its first element; the label and the rows show the list, the scroll bar goes to its top.
    void set_elements(const wxArrayString* list);
    const wxArrayString* get_elements() const { return elements; }
    // Lays out n rows (deleting the old ones) and the scroll bar.
    void set_visible_rows(int n);
    // The box width w; the label w - 1; the rows laid out again.
    void set_width(float w);
    void set_x2(float w) override { set_width(w); }
    // Selects the element when a list is set, the index lies within it and differs from the
    // scroll position.
    void select(int index);
    // Selects the first element equal to the text (case-sensitive), if any.
    void select_text(const std::string& text);
    // The selected element as the label shows it.
    std::string get_text() const { return label.get_text(); }
    // The label shows the selected element.
    void update_text();
    // Row i shows element trunc(scroll_position) + i, or nothing beyond the list.
    void update_rows();

    // x below 1 counts in hundredths, from 1 on in whole elements, starting at 1: 3 selects the
    // third element, 0.05 the fifth. The value is stored like any widget's; the listener hears
    // (index, 0, 0, 1). Without a list, or with an empty one, only the value is stored.
    void set_value(float x) override;
    // The widget's own handling; a release on the box opens or closes the list, a press outside
    // the open list closes it.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Rows (10 + i) and the label (10): a release on the label of the closed list opens it, as
    // one on the box does; otherwise the label counts as the first row. A click on a row with a
    // text selects its element and closes the list; every notification of a row with a text
    // reaches the listener with its code.
    void on_command(float index, float value, float parameter, float code) override;
    // The wheel scrolls an open list of more than one element.
    void receive(wxMouseEvent event) override;
    // One wheel step (rotation as the toolkit reports it), as receive applies it.
    void wheel_step(int rotation);
    // Face, triangle, label; the open list in front of everything, drawn after every panel
    // (draw_open_list, where the box was drawn).
    void draw() override;
    // Element "Choice2" with "value" = the selected index, the "InnerWidget" inside.
    void save_xml(TiXmlElement* parent) override;
    // "value" as an index, or, with a positive "elements", the fraction value of that many.
    void load_xml(const TiXmlElement* element, int64_t base) override;

    int element_count() const { return elements ? static_cast<int>(elements->GetCount()) : 0; }
    int row_count() const { return static_cast<int>(rows.size()); }
    qel_textbutton* row(int i) const;

    // Fields.

    std::vector<qel_ptr<qel_textbutton>> rows;
    qel_textbutton label;
    uint8_t expanded = 0;
    uint8_t opens_upward = 0;
    // Window pixels covering the box and the shown rows.
    qel_rect list_rect;
    uint8_t needs_scrollbar = 0;
    // The scroll position when the list was opened.
    int32_t saved_scroll = 0;
    qel_scrollbar scrollbar;
    int32_t visible_rows = 0;
    // The index of the element shown in the first row.
    float scroll_position = 0.0f;
    int32_t selected = 0;
    // Set when a row was clicked since the list opened.
    uint8_t row_chosen = 0;
    const wxArrayString* elements = nullptr;
    // Window pixels (y from the bottom) of the area in which the choice was last seen: the scissor
    // box it was drawn in, else the canvas. An open list stays inside it.
    float room_bottom = 0.0f;
    float room_top = -1.0f;

private:
    void delete_rows();
    // Makes n rows (the shown ones; visible_rows stays) and lays out the scroll bar.
    void lay_out_rows(int n);
    // Opens the list on the side of the box that has room for it (place_open_list).
    void open_list();
    // The rows and the scroll bar of the open list, from the box's place.
    void draw_open_list();
};

// update_rows of every live list choice (after name lists changed).
void update_all_choice2_rows();
