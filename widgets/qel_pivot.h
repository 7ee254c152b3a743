#pragma once
// Draggable handle points: the control points of animation curves, the corners and elements of
// the keystone editor and the resize handle of panels. A pivot has a position (x, y, z) and a
// scale, can be selected together with other pivots and dragged as a group (Shift adds to the
// selection), keeps an undo history of its position, and exposes x and y to remote control as the
// named child widgets "xposition" and "yposition". An independent pivot is dragged alone and never
// joins the selection. GUI thread only.
//
// Moves notify nobody: owners read the positions when they draw. Subclasses that change a
// position themselves call publish_position afterwards.

#include "widgets/qel_button.h"
#include "widgets/qel_commandreceiver.h"
#include "widgets/qel_undoable.h"

#include <wx/gdicmn.h>

#include <cstdint>
#include <vector>

class qel_pivot : public qel_button, public qel_undoable<wxRealPoint> {
public:
    explicit qel_pivot(bool independent = false);
    // Leaves the selection.
    ~qel_pivot() override;

    int type_id() const override { return 53; }

    // The button's handling, then: a press records the pointer and starts a drag (of the pivot
    // alone when independent, else of the selection, which it joins); a drag inside the canvas
    // shrunk by 10 pixels moves the pivot or the selection by the pointer's travel.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Element "Pivot" with "scale", "transX", "transY", "transZ" and the button's "Button" inside.
    void save_xml(TiXmlElement* parent) override;
    void load_xml(const TiXmlElement* element, int64_t base) override;
    // One step back in the position history, then the listener hears (index, 0, 0, 1).
    void undo() override;
    // One step forward, nobody told.
    void redo() override;
    // Records the position while the history is empty.
    void on_press() override;
    // Records the position.
    void on_release() override;

    // History: the position x, y.
    wxRealPoint get_state() override { return wxRealPoint(x, y); }
    void set_state(wxRealPoint state) override;
    // The listener hears (index, get_value, 0, 100); the forwarders show x + x offset and
    // y + y offset (stored only, nothing forwarded).
    virtual void publish_position();

    // Drawing helpers for the owners. The handle: the pivot's transform, the box scaled to w x h
    // pixels (which records the pixel factors), yellow while selected, grey otherwise (an
    // independent pivot keeps the caller's colour), untextured, then the crosshair.
    void draw_handle(float w, float h);
    // The same transform and scaling, the plain box outline.
    void draw_outline(float w, float h);
    // Dotted dark red guide lines through the box centre while a guide flag is set and the pointer
    // is over the pivot.
    void draw_crosshair();

    bool is_selected() const;
    // Joins the selection.
    void select();
    void unselect();

    // Forwarder targets: x = value - x offset, y = value - y offset.
    virtual void set_x_from_remote(float v) { x = v - static_cast<float>(x_offset); }
    virtual void set_y_from_remote(float v) { y = v - static_cast<float>(y_offset); }

    // Fields.

    float scale = 1.0f;
    // Position, saved as "transX", "transY", "transZ".
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Pointer position in pixels at the last press.
    float press_x = 0.0f;
    float press_y = 0.0f;
    // Position at the last press.
    float drag_start_x = 0.0f;
    float drag_start_y = 0.0f;
    uint8_t horizontal_guide = 0;
    uint8_t vertical_guide = 0;
    uint8_t independent = 0;
    // How much the model-view scale changes when the box is scaled to its pixel size; 0 until the
    // first draw_handle (so an undrawn pivot does not move).
    float pixel_factor_x = 0.0f;
    float pixel_factor_y = 0.0f;
    // Group drags keep a confined pivot inside 0..1 on both axes.
    uint8_t confine = 0;
    // Added to the position when it is published, subtracted when a forwarder sets it.
    double x_offset = 0.0;
    double y_offset = 0.0;
    qel_valueforwarder<qel_pivot> xposition;
    qel_valueforwarder<qel_pivot> yposition;
};

// Group dragging over the selection: every selected pivot moves to its drag start plus dx, dy
// (clamped to 0..1 when confined); the start records each selected pivot's position.
void move_selected_pivots(float dx, float dy);
void start_selected_pivots_drag();
// The selected pivots, in address order.
std::vector<qel_pivot*> selected_pivots();
void clear_pivot_selection();

// The pointer travel of a drag converted into the pivot's units: pixels times box units per
// screen pixel times the pixel factor. A screen rectangle of no width (or height) gives 0 along
// that axis.
float pivot_drag_delta(float pixels, float box_extent, float screen_extent, float pixel_factor);
