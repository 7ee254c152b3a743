#pragma once
// What the editor forwards to its keystone editor. The keystone editor lives in the keystone
// folder above this one and implements this interface; the editor holds it (qel_editor::keystone)
// and reaches it through qel_editor::keystone_editor(). GUI thread only.

class qel_widget;

class qel_keystone_editor_interface {
public:
    virtual ~qel_keystone_editor_interface() = default;

    // Takes the element (a keystone element widget) out of the layout; it is deleted at the next
    // frame. The element page closes in any case.
    virtual void remove_element(qel_widget* element) = 0;
    // Appends a plain keystone element with the settings of the one element on the element page;
    // none or several there are reported in a message box.
    virtual void duplicate_selected_element() = 0;
    // Moves the elements of the element page in the drawing order: 0 to the end (on top), 1 one
    // place toward the end, 2 one place toward the start, 3 to the start.
    virtual void reorder_selected_elements(unsigned mode) = 0;
    // While the keystone editor showed its "IO" page in the frame being drawn: true, with the part
    // of the page its own controls leave free (window pixels, y from the bottom), where the IO
    // programming map puts its choices and its closed strip.
    virtual bool io_page_free_area(float& x1, float& y1, float& x2, float& y2) = 0;
};
