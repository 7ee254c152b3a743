#pragma once
// Small buttons that show a drawn symbol in place of a text: transport controls, plus, minus, the
// delete cross, window symbols and arrows. Each is a qel_button (type id 1) and keeps all of its
// behaviour; its draw is the button's face with the symbol on top, in the box's proportions.
// The play and pause buttons keep their transport state, which their owners read and change
// directly; it is not saved. GUI thread only.

#include "widgets/qel_button.h"

#include <cstdint>

class qel_playbutton : public qel_button {
public:
    // A release flips `playing` before the listener hears of it.
    void on_pointer_event(const qel_pointer_event& event) override;
    // A triangle, or a square while playing.
    void draw() override;

    uint8_t playing = 0;
};

class qel_pausebutton : public qel_button {
public:
    // A release flips `paused` after the listener heard of it.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The button's value rule; a value of exactly 1 flips `paused`.
    void set_value(float x) override;
    // Two bars, dark red while paused.
    void draw() override;

    uint8_t paused = 0;
};

// A triangle pointing left at two bars.
class qel_stepfirstbutton : public qel_button {
public:
    void draw() override;
};

// A triangle pointing left at one bar.
class qel_stepprevbutton : public qel_button {
public:
    void draw() override;
};

// A triangle pointing right at one bar.
class qel_stepnextbutton : public qel_button {
public:
    void draw() override;
};

// Two triangles pointing right.
class qel_skiptonextbutton : public qel_button {
public:
    void draw() override;
};

class qel_arrowbutton : public qel_button {
public:
    // 0 up, 1 down, 2 right, 3 left; any other value shows the face alone.
    explicit qel_arrowbutton(int32_t direction) : direction(direction) {}
    void draw() override;

    int32_t direction;
};

// A plus.
class qel_addbutton : public qel_button {
public:
    void draw() override;
};

// A minus.
class qel_subtractbutton : public qel_button {
public:
    void draw() override;
};

// A smoothed cross.
class qel_deletebutton : public qel_button {
public:
    void draw() override;
};

// A line along the bottom.
class qel_minimizebutton : public qel_button {
public:
    void draw() override;
};

// A window frame with a thick top edge.
class qel_maximizebutton : public qel_button {
public:
    void draw() override;
};
