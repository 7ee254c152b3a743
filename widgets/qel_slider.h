#pragma once
// The value controls: a slider is a bar that shows and sets a widget value 0..1; a scroll bar is a
// slider with a thumb whose size shows how much of a list is visible, and which also follows the
// mouse wheel; a layer slider belongs to a layer and passes its changes on to the chained layers
// of its track; an extended slider is a horizontal layer slider with a text label on its left
// and a spin control on its right (parameters of layers, effects, the renderer, playlist items,
// keystone elements, the colour picker). Panels, list choices and the long lists of the program
// use scroll bars. GUI thread only.
//
// Boxes: every slider keeps three boxes, its box, the hover box it takes while the pointer
// hovers over it, and the rest box it returns to afterwards. set_box, set_x2 and set_y2 write
// all three, so a slider laid out through them never changes size; an owner that wants a slider
// to grow under the pointer writes a different hover box afterwards. A slider is highlighted,
// and follows the pointer on press and drag, exactly while its box equals its hover box.
//
// Undo: a slider records its ranged value in its history after every release, and on a press
// while the history is still empty, so that the first change can be undone as well.

#include "shell/qel_ptr.h"
#include "widgets/qel_eventdistributor.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"

#include <cstdint>
#include <functional>
#include <string>

class qel_track;
class wxMouseEvent;

// A box x1, y1, x2, y2 in canvas units.
struct qel_slider_box {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    bool operator==(const qel_slider_box& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
    bool operator!=(const qel_slider_box& o) const { return !(*this == o); }
};

// Where the pointer of an event lies along its screen rectangle, 0..1 rounded down to a multiple
// of 0.001: along x when the rectangle is wider than high, else along y (from the bottom). A
// rectangle of no extent along that direction gives 0.
float pointer_fraction(const qel_pointer_event& event);

class qel_slider : public qel_widget, public qel_undoable<double> {
public:
    // Value 0.5, vertical, hover box 0, -2, 1, 4, rest box all 0, loval 0, hival 1.
    qel_slider();

    int type_id() const override { return 3; }
    // Write the same coordinate into the box, the hover box and the rest box.
    void set_x2(float x) override;
    void set_y2(float y) override;
    void set_box(float left, float bottom, float right, float top) override;
    // Base mark, then the box (saved as the rest box when it differs) becomes the hover box.
    void mark_hovered() override;
    // Back to the rest box when that has positive width and height.
    void on_hover_timeout() override;
    // The box equals the hover box.
    bool is_highlighted() override;
    // Base handling, the listener hears (index, get_value, 0, code), then: press and drag set the
    // value to the pointer while highlighted; a release over another slider or scroll bar with
    // Shift held connects a route to it (once), over an IO map facet it makes a mapping, over
    // nothing or this slider it marks the hover; a double click resets; a press elsewhere ends
    // the hover.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Background (lighter while highlighted), the orange bar, the marker and the number while
    // the pointer is over a horizontal slider, the outline.
    void draw() override;
    // Element "Slider": "value", "loval" unless 0, "hival" unless 1, the "InnerWidget" inside.
    void save_xml(TiXmlElement* parent) override;
    void load_xml(const TiXmlElement* element, int64_t load_base) override;
    // loval + (hival - loval) * value.
    float get_value() override;
    // Base set_value, then the listener hears (index, 0, 0, code 4).
    void set_value(float x) override;
    void undo() override { qel_undoable<double>::undo(); }
    void redo() override { qel_undoable<double>::redo(); }
    // Records the state while the history is empty.
    void on_press() override;
    // Records the state.
    void on_release() override;

    // History: the ranged value lo + (hi - lo) * value of the widget range.
    double get_state() override;
    void set_state(double state) override;

    const qel_slider_box& get_hover_box() const { return hover_box; }
    const qel_slider_box& get_rest_box() const { return rest_box; }
    void set_hover_box(const qel_slider_box& box) { hover_box = box; }
    void set_rest_box(const qel_slider_box& box) { rest_box = box; }
    qel_slider_box get_box() const { return qel_slider_box{x1, y1, x2, y2}; }

    // Fields.

    // Drawn and read along x.
    uint8_t horizontal = 0;
    qel_slider_box hover_box{0.0f, -2.0f, 1.0f, 4.0f};
    qel_slider_box rest_box;
    float loval = 0.0f;
    float hival = 1.0f;

protected:
    // The base set_value and the listener notification, without what derived classes add.
    void set_slider_value(float x);
    // The listener's on_command with (listener index, get_value, 0, code).
    void tell_listener_of_event(int32_t code);
    // What a release does about the widget under the pointer.
    void release_over_hovered();
};

class qel_scrollbar : public qel_slider, public qel_eventreceiver<wxMouseEvent> {
public:
    // Visible and total amount 0, thumb ratio 1, press anchor 1; joins the mouse-event receivers.
    qel_scrollbar();
    // Leaves the receivers, clears the wheel target, gives the receiver set back.
    ~qel_scrollbar() override;

    int type_id() const override { return 22; }

    // Ignored when total < 1; else keeps both and the thumb ratio visible / total within 0.1..1.
    void set_page_ratio(int visible, int total);

    // Base handling, the listener hears of the event, then: press keeps the pointer fraction as
    // the anchor; drag moves the thumb under the pointer; release or hover make this the wheel
    // target; a press elsewhere gives the wheel target up.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The rounded track and the thumb (or a marker line while no page ratio is known).
    void draw() override;
    // The value as given, without the thumb mapping: documents, wheel steps and owners (a list
    // choice scrolling to an element) set scroll bars this way.
    void set_value(float x) override;
    // A value the pointer chose: the thumb mapping around the press anchor, then set_value.
    void set_pointer_value(float x);
    // A wheel rotation on the main canvas steps the wheel target by 0.1.
    void receive(wxMouseEvent event) override;
    // One wheel step, up for a positive rotation: ignored unless this is the wheel target.
    void wheel_step(int rotation);
    // Moves the thumb under the pointer through the value animator (on the next tick), the
    // pointer fraction mapped through the press anchor.
    void jump_to_pointer(const qel_pointer_event& event);

    // Scroll bars keep no history.
    void undo() override {}
    void redo() override {}
    void on_press() override {}
    void on_release() override {}

    // a + (x - a) / (1 - ratio) while the ratio is not 1, else x.
    float map_through_anchor(float x) const;

    // Fields.

    float visible_amount = 0.0f;
    float total_amount = 0.0f;
    float thumb_ratio = 1.0f;
    float press_anchor = 1.0f;
};

// The scroll bar that receives mouse-wheel steps; empty when none.
qel_scrollbar* get_wheel_target();
void set_wheel_target(qel_scrollbar* scrollbar);

class qel_layerslider : public qel_slider {
public:
    qel_layerslider() = default;

    // Also keeps the listener as the layer when it is one (type id 6).
    void set_listener(const qel_ptr<qel_widget>& widget, int index) override;
    // The slider's set_value, then, unless a chaining is under way, the owning track passes the
    // change on to its chained layers.
    void set_value(float x) override;

    // Written by the layer that owns the slider whenever the layer gets a track.
    void set_owning_track(const qel_ptr<qel_track>& track) { owning_track = track; }

    // The layer, seen as a widget: layers belong to the compositing folder above the toolkit.
    qel_ptr<qel_widget> layer;
    qel_ptr<qel_track> owning_track;
};

// Set while a chaining is under way, so that the sliders the track sets in turn do not chain.
extern bool layer_chaining_guard;

class qel_slider_ext : public qel_layerslider {
public:
    // Spin control bound to this slider, empty label, horizontal, box 0, 0, 1, 1, label
    // rectangle = box, then set_x2(20).
    qel_slider_ext();

    // Layout for the total width w (at least 10): label 0.4 w, slider 0.35 w, spin control 0.25 w.
    void set_x2(float w) override;
    // Also the spin control's y2.
    void set_y2(float y) override;
    // Label + slider + spin control.
    float width() const override;
    // Label, the slider right of it, the spin control right of that, one outline around all.
    void draw() override;
    // The slider's load, keeping the layout it had before loading.
    void load_xml(const TiXmlElement* element, int64_t load_base) override;

    // The low and high end of get_value (loval, hival): the low end never goes above the high
    // end, the high end never below the low end.
    void set_minimum(float lo);
    void set_maximum(float hi);
    float get_minimum() const { return loval; }
    float get_maximum() const { return hival; }

    void set_text(const std::string& text) { label_text = text; }
    const std::string& get_text() const { return label_text; }
    float label_width() const { return label_rect.x2 - label_rect.x1; }
    qel_spinctrl& get_spinctrl() { return spin; }

    // Fields.

    qel_spinctrl spin;
    qel_slider_box label_rect;
    std::string label_text;
};
