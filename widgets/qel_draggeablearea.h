#pragma once
// A widget on which a rectangle can be dragged out with the pointer. The zoom/pan overview and the
// keystone editor derive from it; owners call draw_drag_rect after their own drawing. GUI thread
// only.

#include "widgets/qel_widget.h"

class qel_draggeablearea : public qel_widget {
public:
    qel_draggeablearea() = default;

    // The plain widget handling; then a press starts a drag (end one pixel past the start), a move
    // sets the end, a release ends the drag; after each of these the fractions of the screen
    // rectangle and the box units are recomputed.
    void on_pointer_event(const qel_pointer_event& event) override;
    // While dragging: the rectangle from start to end (box units), filled and outlined.
    void draw_drag_rect();

    // Pointer pixels (y from the bottom).
    float drag_start_x = 0.0f;
    float drag_start_y = 0.0f;
    float drag_end_x = 0.0f;
    float drag_end_y = 0.0f;
    // Fractions of the screen rectangle; 0 along an axis on which the rectangle has no extent.
    float start_fraction_x = 0.0f;
    float start_fraction_y = 0.0f;
    float end_fraction_x = 0.0f;
    float end_fraction_y = 0.0f;
    // Box units: fraction x box width or height, from the box origin.
    float start_box_x = 0.0f;
    float start_box_y = 0.0f;
    float end_box_x = 0.0f;
    float end_box_y = 0.0f;
    uint8_t dragging = 0;

private:
    void update_drag_fractions();
};

// (pointer - low) / (high - low), or 0 when the span is empty (a widget not drawn yet).
float screen_fraction(float pointer, float low, float high);
