#pragma once
// A decimal entry field that shows the ranged value (qel_widget::get_value_in_range) of another
// widget, a button or a slider, and lets the operator type a new one. Typed keys reach only the
// one active spin control: the last one pressed. The main canvas empties the active control on
// every button press and passes its key presses to the active one. GUI thread only.

#include "widgets/qel_widget.h"

#include <cstdint>
#include <string>

class wxKeyEvent;

class qel_spinctrl : public qel_widget {
public:
    // Box 0, 0, 4, 1.
    qel_spinctrl();

    int type_id() const override { return 20; }

    // Shows a button's (type id 1) or a slider's (type id 3) ranged value with six decimals, the
    // caret two characters past the point; another kind of widget is ignored. An empty pointer
    // empties the target and the text.
    void set_target(const qel_ptr<qel_widget>& widget);
    const qel_ptr<qel_widget>& get_target() const { return target; }

    // One key press while this is the active spin control: edits the text (keeping it a decimal
    // number of at most max_chars - 1 characters), moves the caret, Return sets the target's
    // ranged value, Up and Down step it by a tenth of its range (a hundredth with Shift).
    void on_key(const wxKeyEvent& event);
    // The key code and Shift state of a key press (the toolkit's codes), as on_key takes them.
    void on_key_code(int code, bool shift);

    // Press: becomes the active spin control and puts the caret under the pointer; drag: selects
    // towards the pointer; double click: selects everything.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Dark red while active, else grey; the selection highlight; the text with the caret while
    // active, else the target's ranged value.
    void draw() override;

    // The listener's on_command with (listener index, 0, 0, 0).
    void notify_listener();

    // What draw prints (without the font's cut to max_chars characters).
    std::string shown_text();

    // Fields.

    // The text being edited or last shown.
    std::string text;
    // The widget whose ranged value is shown and set.
    qel_ptr<qel_widget> target;
    // Caret position in characters, 0..length of text.
    int32_t caret = 0;
    // Characters printed; the text keeps at most max_chars - 1.
    int32_t max_chars = 8;
    // Character positions of the selection (either order); equal means none.
    int32_t selection_start = 0;
    int32_t selection_end = 0;
    // Right edge of the selection highlight in box units (it starts at x 0).
    float highlight_right = 0.0f;

private:
    // Keeps the caret and both selection ends inside the text.
    void clamp_positions();
    // The character index under a pointer x (pixels), 0..length of text.
    int32_t char_index_at(int32_t x) const;
    // Pixels per box unit on screen; 0 when unknown.
    float pixels_per_unit() const;
};

// The active spin control; empty when none.
qel_ptr<qel_spinctrl> get_active_spinctrl();
// Makes the control the active one (an empty pointer: none); assigning the active one again does
// nothing.
void set_active_spinctrl(const qel_ptr<qel_spinctrl>& control);

// Whether the text is a decimal number as the spin control takes one: an optional sign, digits
// and at most one point, with at least one digit. Stores the number when value is given.
bool parse_decimal_text(const std::string& text, double* value = nullptr);
