#pragma once
// The keystone editor's overview: a translucent preview of the output with the rectangle of the
// workspace that the editor's main view shows. Dragging a rectangle zooms the main view to it,
// dragging the view rectangle pans, a double click shows everything again, and eight small
// buttons step back and forward through earlier views, zoom in and out and pan. Its box is the
// unit square, which the editor places and scales; view coordinates lie in that square. The view
// history holds the last 10 views and is stepped only by the navigator's own buttons (the
// program's Undo does not reach it). GUI thread only.

#include "widgets/qel_draggeablearea.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_undoable.h"

#include <cstdint>

// The navigator's view, and an entry of its history.
struct t_qel_navigator_undo_struct {
    // The view rectangle (box units, corners as set, not clamped).
    float view_x1 = 0.0f;
    float view_y1 = 0.0f;
    float view_x2 = 1.0f;
    float view_y2 = 1.0f;
    // Each of them held to 0..1.
    float clamped_x1 = 0.0f;
    float clamped_y1 = 0.0f;
    float clamped_x2 = 1.0f;
    float clamped_y2 = 1.0f;
    // (0, 0, 1, 1) once the view was reset.
    float full_x1 = 0.0f;
    float full_y1 = 0.0f;
    float full_x2 = 1.0f;
    float full_y2 = 1.0f;
    // The clamped rectangle on screen (pixels), from the widget's last screen rectangle.
    float screen_x1 = 0.0f;
    float screen_y1 = 0.0f;
    float screen_x2 = 0.0f;
    float screen_y2 = 0.0f;
    double pan_x = 0.0;
    double pan_y = 0.0;
    double zoom = 1.0;
};

class qel_navigator : public qel_draggeablearea, public qel_undoable<t_qel_navigator_undo_struct> {
public:
    enum button_index { undo_index = 0, redo_index, zoom_in_index, zoom_out_index, right_index, left_index,
                        down_index, up_index };
    // The buttons' size on screen.
    static constexpr float button_pixels = 10.0f;

    // The buttons report to the navigator; the view starts full and is recorded.
    qel_navigator();
    int type_id() const override { return 39; }

    // Clamped and on-screen rectangles, zoom and pan from the view rectangle.
    void update_view();
    // The clamped and on-screen rectangles alone (after the navigator moved on screen).
    void update_view_rects();
    // The full view, pan 0, zoom 1, recorded.
    void reset_view();
    // Multiplies the model-view matrix by the zoom and then the pan.
    void apply_view_transform() const;

    t_qel_navigator_undo_struct get_state() override { return view; }
    void set_state(t_qel_navigator_undo_struct state) override { view = state; }
    void discard_state(t_qel_navigator_undo_struct) override {}

    // Button releases (code 1): steps through the history, zooms and pans by a tenth.
    void on_command(float index, float value, float parameter, float code) override;
    // A press inside the view rectangle moves it with the pointer; elsewhere a dragged rectangle
    // becomes the view at the release. Each release records the view; a double click resets it.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The preview, the face, the drag rectangle, the label, the view rectangle and the buttons.
    void draw() override;
    // The program's Undo and Redo do not step the navigator.
    void undo() override {}
    void redo() override {}

    t_qel_navigator_undo_struct view;
    // Set by the editor before each draw: the texture shown (0 for none) and its used extents.
    unsigned int preview_texture = 0;
    double preview_max_u = 1.0;
    double preview_max_v = 1.0;
    // The press began inside the view rectangle.
    bool moving = false;
    int32_t last_x = 0;
    int32_t last_y = 0;
    qel_stepprevbutton undo_button;
    qel_stepnextbutton redo_button;
    qel_addbutton zoom_in_button;
    qel_subtractbutton zoom_out_button;
    qel_arrowbutton right_button{2};
    qel_arrowbutton left_button{3};
    qel_arrowbutton down_button{1};
    qel_arrowbutton up_button{0};
};
