#pragma once
// Zooms and pans a view: a percentage field followed by a drag area. Holding a press in the lower
// half of the area zooms (5 % per frame while the pointer stays more than 3 pixels above or below
// the press point), in the upper half pans (faster the further the pointer is from the press
// point); a double click resets. The steered view calls apply_transform before drawing itself.
// GUI thread only.

#include "widgets/qel_intcontrol.h"
#include "widgets/qel_widget.h"

#include <cstdint>

class qel_zoompanctrl : public qel_widget {
public:
    qel_zoompanctrl();

    int type_id() const override { return 44; }

    // Pan 0, 0; scale 1, 1; the field shows 100.
    void reset();
    // glScalef(scale), then glTranslatef(pan).
    void apply_transform();
    // The field reports a change (index 0, code 2): both scales become its value / 100.
    void on_command(float index, float value, float parameter, float code) override;
    // Tells the listener, then a press notes the press point and the half it fell in; a double
    // click resets.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The field, then the drag area; while pressed one zoom or pan step with the current pointer.
    void draw() override;

    // One frame of a held press with the pointer dx, dy pixels from the press point.
    void drag_step(int32_t dx, int32_t dy);

    double pan_x = 0.0;
    double pan_y = 0.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    // Pixels, y from the bottom.
    int32_t drag_start_x = 0;
    int32_t drag_start_y = 0;
    // The last press fell in the lower half.
    uint8_t zoom_mode = 0;
    qel_intcontrol zoom_field;
};
