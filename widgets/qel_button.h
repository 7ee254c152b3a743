#pragma once
// The base of every control that can be pressed. A button tells its listener about every pointer
// event it receives and about every value set, shows a pressed look and a hover state, and draws a
// vertically shaded face and a bevelled outline (draw_box_outline).
//
// qel_widget is a virtual base, and qel_button is itself a virtual base of qel_textbutton and
// qel_choice, so a class deriving from both (qel_toggleabletextbutton) holds one button part and
// one widget part. Symbol buttons, textured buttons and the other controls derive from qel_button
// directly. GUI thread only.
//
// The pressed state is the widget part's `pressed` field: a press sets it and a release clears it
// in both parts alike, so the button keeps no second copy.

#include "widgets/qel_widget.h"

#include <cstdint>

class qel_button : public virtual qel_widget {
public:
    // Sets the value 0 (nobody is told: no listener is set yet).
    qel_button();

    int type_id() const override { return 1; }
    // The widget's own handling, the listener told with the event code, then the button's states;
    // a release while an IO map facet is the registry's hovered widget maps this button onto it.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The shaded face in the current colour (brighter while pressed); leaves the lower edge's
    // colour current.
    void draw() override;
    // The bevel: lighter left and top edges, darker right and bottom edges, inverted while pressed.
    void draw_box_outline() override;
    void draw_bevel() { qel_button::draw_box_outline(); }
    // Element "Button" with "value", the widget's "InnerWidget" inside.
    void save_xml(TiXmlElement* parent) override;
    void load_xml(const TiXmlElement* element, int64_t base) override;
    // The widget's value rule, then the listener told (code 0 for a value above 0.01, else 1).
    void set_value(float x) override;

    // Frame time (ms) at which the pointer last began to hover over the button.
    int64_t hover_time = 0;
    // When clear: no pressed or hover feedback, and a text never scrolls.
    uint8_t feedback = 1;
    // Set while the pointer moves over the button with no button held.
    uint8_t hovered = 0;
    // Darkening of the face's lower edge, in 1/255 of the colour range.
    float shade = 25.0f;

protected:
    // The listener's on_command with (listener index, value, 0, code); nothing without a listener.
    void tell_listener(float value, float code);
};

// Draws a member widget with its outline: the widget's draw, then, in the colour that was current
// before, its draw_box_outline.
void draw_widget_face(qel_widget& widget);
