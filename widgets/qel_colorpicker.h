#pragma once
// A composite widget for one RGBA colour: a swatch, a brightness slider and a colour wheel, and,
// when opened, seven channel sliders (red, green, blue, alpha, hue, saturation, value) kept in
// step with each other. A press and drag on the picker samples the screen pixel under the
// pointer; a double click opens the system colour dialog. The brightness slider scales the base
// colour, the colour last chosen by any other means. GUI thread only.

#include "shell/draw_helpers.h"
#include "widgets/qel_button.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_textbutton.h"

#include <functional>
#include <string>

class qel_colorpicker : public qel_button, public qel_color_channels {
public:
    // Listener indices of the sliders.
    enum channel_index { red_index = 0, green_index, blue_index, alpha_index, brightness_index, hue_index,
                         saturation_index, value_index };

    // Box 13 x 5; the base colour is the current GL colour.
    qel_colorpicker();

    int type_id() const override { return 35; }

    // The colour; the sliders follow, the listener hears (index, 0, 0, code 0). Outside the
    // picker's own slider handling the colour also becomes the base colour.
    void set_color(float r, float g, float b, float a);
    // The colour with alpha 1.
    rgba_color get_color() const;
    const rgba_color& get_full_color() const { return color; }
    const rgba_color& get_base_color() const { return base_color; }
    // The slider for "red", "green", "blue", "alpha", "hue", "saturation" or "value"; else empty.
    qel_ptr<qel_widget> find_channel(const std::string& name) override;

    // Plain widget handling; a drag samples the pixel under the pointer, a release tells the
    // listener, a double click opens the colour dialog.
    void on_pointer_event(const qel_pointer_event& event) override;
    void draw() override;
    void draw_box_outline() override { qel_button::draw_box_outline(); }
    // Slider notifications (see the channel indices).
    void on_command(float index, float value, float parameter, float code) override;
    // The same (translated) text for the title and the widget.
    void set_label(const std::string& text) override;
    // Element "ColorPicker": "Red", "Green", "Blue", "Alpha", the "Button" element inside.
    // Loading sets the colour only (the sliders keep their places) and tells the listener.
    void save_xml(TiXmlElement* parent) override;
    void load_xml(const TiXmlElement* element, int64_t load_base) override;

    // Members.
    qel_button swatch;
    qel_textbutton title;
    qel_slider_ext red_slider;
    qel_slider_ext blue_slider;
    qel_slider_ext green_slider;
    qel_slider_ext hue_slider;
    qel_slider_ext saturation_slider;
    qel_slider_ext value_slider;
    qel_slider_ext alpha_slider;
    qel_slider brightness_slider;
    qel_openpanelchoice open_switch;

    rgba_color color{0.0, 0.0, 0.0, 0.0};
    rgba_color base_color{0.0, 0.0, 0.0, 0.0};

private:
    // A colour chosen from outside the sliders: the colour, the base colour, full brightness.
    void take_new_base(const rgba_color& c);
    void open_color_dialog();
    void draw_wheel(float h);
};

// Set while a picker handles one of its sliders.
extern bool colorpicker_slider_guard;
