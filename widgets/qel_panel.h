#pragma once
// A container widget with a dark translucent background, an optional scroll bar straddling its
// right edge, a resize handle in its lower right corner and scissor clipping that its owner
// applies around the drawing of the panel's content (begin_clip ... restore_clip). Resizing moves
// only the right and the lower edge; a double click restores the size remembered by the last
// set_x2 or set_y2. GUI thread only.
//
// The resizer is drawn s wide with its left edge at x2 - s, so the panel's right edge follows the
// resizer's right edge (x2 = resizer x + s): the edge stays under the pointer during a drag.

#include "widgets/qel_pivot.h"
#include "widgets/qel_rect.h"
#include "widgets/qel_slider.h"

#include <cstdint>

// The handle in the lower right corner of a panel: an independent pivot that tells its listener
// (the panel) of every drag, and draws as a dark red triangle.
class qel_panelresizerpivot : public qel_pivot {
public:
    qel_panelresizerpivot() : qel_pivot(true) {}

    // The pivot's handling, then on a drag the listener hears (index, get_value, 0, -1).
    void on_pointer_event(const qel_pointer_event& event) override;
    // An invisible 12 x 12 pixel handle for picking, the triangle in front of it.
    void draw() override;
};

class qel_panel : public qel_widget {
public:
    // Scroll bar at value 1 (the top) with page ratio 5 of 10; the resizer's listener is the
    // panel (index 0); enters the panel set.
    qel_panel();
    // Leaves the panel set.
    ~qel_panel() override;

    int type_id() const override { return 23; }
    // Set the edge, then remember the size: the resizer's right edge at x2, its lower edge at
    // y1, default and minimum right edge x2, default lower edge y1.
    void set_x2(float x) override;
    void set_y2(float y) override;
    // Index 0, code -1 (the resizer moved): the right edge follows the resizer's right edge
    // (between the minimum right edge and 100), the lower edge its lower edge (between -100 and
    // y2 - 1); a locked direction stays.
    void on_command(float index, float value, float parameter, float code) override;
    // The base handling; a double click restores the default size.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Shadow, background, outline, scroll bar and resizer.
    void draw() override;

    // Saves the scissor state, then scissors to the panel's last screen rectangle (less the scroll
    // bar's strip on the right), within the box that was set when scissoring was on. Returns true.
    bool begin_clip();
    // Puts the scissor state saved by begin_clip back.
    void restore_clip();
    // Keeps a copy of the last screen rectangle.
    void store_clip_rect();

    // The scroll bar's width: the smaller of a tenth of the box width and 10 pixels.
    float scrollbar_width() const;
    // The content's scroll position, 1 - the scroll bar's value (0 shows the top).
    float scroll_position() { return 1.0f - scrollbar.get_value(); }
    // For an owner whose content, content high, shows in a view visible high (in the units it
    // draws in): how far the content is moved up, (1 - scroll bar value) x the part that does not
    // fit. The scroll bar is shown, its thumb the visible share, only while something does not
    // fit; 0 while everything fits.
    float scroll_offset(float content, float visible);
    // The box back to the remembered size.
    void restore_default_size();

    // Fields.

    qel_rect clip_rect;
    uint8_t scrollbar_shown = 1;
    qel_scrollbar scrollbar;
    // What begin_clip found.
    float saved_scissor_x = 0.0f;
    float saved_scissor_width = 0.0f;
    float saved_scissor_y = 0.0f;
    float saved_scissor_height = 0.0f;
    uint8_t saved_scissor_enabled = 0;
    qel_panelresizerpivot resizer;
    // -1 until the first set_x2 or set_y2.
    double default_right = -1.0;
    double default_bottom = -1.0;
    double minimum_right = -1.0;
    // An owner locks both to hide the resizer and stop resizing.
    uint8_t width_locked = 0;
    uint8_t height_locked = 0;

private:
    void remember_size();
};

// The scissor box begin_clip sets for a screen rectangle: x1 + 1, y1 + 1, width (x2 - 5.5) - x1
// - 1, height (y2 - y1) - 1, truncated; a width or height below 0 becomes 0.
struct panel_scissor_box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
panel_scissor_box panel_clip_box(const qel_rect& screen);

// store_clip_rect of every live panel (after the main canvas changed size).
void store_all_panel_clip_rects();
