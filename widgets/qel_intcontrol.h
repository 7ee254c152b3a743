#pragma once
// The integer field: a text button that reads its caption, a blank and the number, with two small
// arrow buttons inside its right end and, optionally, a subtract and an add button to its right.
// The number changes by the buttons, by dragging up or down on the field (six field heights span
// the whole range, values on the grid of the step), by undo and redo, or through the "Number
// Settings" dialog of a double click, which may also take a number pool. Owners give the bounds
// right after construction and store the number themselves; the field saves only its button part.
// GUI thread only.

#include "widgets/qel_numberpool.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_undoable.h"

#include <cstdint>
#include <string>

class qel_intcontrol : public qel_undoable<long>, public qel_textbutton {
public:
    // Box 0, 0, 6, 1; the member buttons report to the field (add and up as 0, subtract and down
    // as 1).
    explicit qel_intcontrol(bool pool_allowed);

    int type_id() const override { return 28; }

    // Stores the bounds and the step and clamps the number. A step of zero or less is refused
    // (the previous step stays, 1 at first).
    void set_bounds(int32_t low, int32_t high, int32_t step_size);
    void set_caption(const std::string& text);
    // The value clamped into the bounds.
    void set_int(int32_t value);
    int32_t get_int() const { return number; }
    // Clamps the number and shows it, telling the listener (code 2); while disabled shows only
    // the prefix ("---") and tells nobody.
    void update();

    void set_enabled(bool flag) override;
    // The box, plus the subtract and add buttons while they are shown.
    float width() const override;
    // A release (code 1) on a member button: index 0 adds the step, index 1 subtracts it.
    void on_command(float index, float value, float parameter, float code) override;
    // The text button's handling; then a press notes the number and the pointer height, a drag
    // sets the number by the distance dragged, a double click opens the number dialog.
    void on_pointer_event(const qel_pointer_event& event) override;
    void draw() override;

    // Undo history of the number.
    long get_state() override { return number; }
    void set_state(long state) override;
    void undo() override { qel_undoable<long>::undo(); }
    void redo() override { qel_undoable<long>::redo(); }
    // The number is recorded just before a press and just after a release.
    void on_press() override;
    void on_release() override;

    const std::string& get_pool_text() const { return pool_text; }
    void set_pool_text(const std::string& text) { pool_text = text; }

    // Members.
    qel_addbutton add_button;
    qel_subtractbutton subtract_button;
    qel_button up_button;
    qel_button down_button;

    bool show_step_buttons = true;
    // The caption while enabled, "---" while disabled.
    std::string shown_prefix;
    std::string caption;
    int32_t number = 0;
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t step = 1;
    // Pointer y (pixels from the bottom) and number at the last press.
    int32_t press_y = 0;
    int32_t press_number = 0;
    // The dialog offers the number pool.
    bool pool_allowed;
    // The pool last entered; empty when the last entry was a plain number.
    std::string pool_text;

private:
    // The number dialog of a double click.
    void ask_number();
};

// The leading decimal integer of a text (blanks and a sign allowed before it), held within the
// int32 range; 0 when the text does not begin with one.
int32_t leading_integer(const std::string& text);
