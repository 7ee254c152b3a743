/*
 * Keeps one RGBA colour and its seven channel sliders in agreement, whichever of them changes
 * first. A slider's notification arrives in on_command, which reads the sliders, works out a
 * colour and passes it to set_color; that writes the colour back to the channel sliders and tells
 * the listener. Sampled pixels and colours from the dialog go through take_new_base, which also
 * resets the brightness slider. A global flag breaks the loop between sliders and picker. Loading
 * from XML bypasses this path and changes the colour field alone.
 */
#include <GL/glew.h>

#include "widgets/qel_colorpicker.h"

#include "shell/color_helpers.h"
#include "shell/glcontextfence.h"
#include "shell/gl_state.h"
#include "shell/xml_numbers.h"
#include "widgets/modal_dialogs.h"
#include "widgets/widget_seams.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <cmath>

// One flag for all pickers, not one per picker: while it is set, on_command of every picker
// ignores its sliders.
bool colorpicker_slider_guard = false;

namespace {

// The frame on screen. GLX leaves the front buffer of a double-buffered window unreadable on many
// drivers (it reads back as zeros), while the back buffer keeps the frame last presented until
// the next frame is drawn: the pixel is read from there.
rgba_color read_screen_pixel(int x, int y)
{
    glcontextfence fence;
    GLint read_buffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    // This saves the pack alignment only. The read buffer is not client state, which is why it is
    // fetched and put back by hand.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    // Opaque black is the result if glReadPixels fails, since a GL error leaves the array
    // untouched.
    float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, rgba);
    glReadBuffer(static_cast<GLenum>(read_buffer));
    glPopClientAttrib();
    return rgba_color(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// The wheel is the same for every picker: one display list for all.
GLuint wheel_list = 0;

// Restores the earlier value instead of clearing the flag, so scopes can nest: set_color called
// from on_command opens a second scope, and the flag must still be set when that inner one ends.
struct guard_scope {
    bool saved;
    guard_scope() : saved(colorpicker_slider_guard) { colorpicker_slider_guard = true; }
    ~guard_scope() { colorpicker_slider_guard = saved; }
};

}  // namespace

rgba_color qel_screen_pixel_reader::read_pixel(int x, int y)
{
    return read_screen_pixel(x, y);
}

qel_colorpicker::qel_colorpicker()
{
    set_x2(13.0f);
    set_y2(5.0f);
    base_color = glcolor::current();
    swatch.set_y2(1.0f);
    title.set_x2(6.0f);
    title.set_y2(1.0f);
    set_label("Colorpicker. Doubleclick for color dialog");

    const qel_ptr<qel_widget> self = widget_pointer(this);
    struct channel {
        qel_slider_ext* slider;
        const char* text;
        int index;
    };
    // The index given here is what on_command receives to tell the sliders apart, so each row must
    // pair a slider with its own enum value.
    const channel channels[] = {
        {&red_slider, "Red", red_index},           {&green_slider, "Green", green_index},
        {&blue_slider, "Blue", blue_index},        {&alpha_slider, "Alpha", alpha_index},
        {&hue_slider, "Hue", hue_index},           {&saturation_slider, "Saturation", saturation_index},
        {&value_slider, "Value", value_index},
    };
    for (const channel& c : channels) {
        c.slider->set_text(c.text);
        c.slider->set_label(c.text);
        c.slider->set_listener(self, c.index);
        c.slider->set_x2(12.5f);
    }
    // Degrees, for the colour the slider gives and for what its field shows and takes.
    hue_slider.set_maximum(360.0f);
    hue_slider.set_range(0.0, 360.0);

    brightness_slider.set_box(0.0f, 0.0f, open_switch.width() + title.width() + 0.25f, 1.0f);
    // Set before the listener is attached, so this first value is not reported to the picker.
    brightness_slider.set_value(1.0f);
    brightness_slider.horizontal = 1;
    brightness_slider.set_listener(self, brightness_index);
}

void qel_colorpicker::set_color(float r, float g, float b, float a)
{
    // Must be read before the guard below is raised; afterwards it would be true on every call and
    // the base colour would never follow an outside choice.
    const bool from_sliders = colorpicker_slider_guard;
    {
        // The sliders tell the picker of their new values; those notifications are not choices.
        guard_scope guard;
        color = rgba_color(r, g, b, a);
        red_slider.set_value(r);
        green_slider.set_value(g);
        blue_slider.set_value(b);
        alpha_slider.set_value(a);
        const hsv_color hsv = rgb_to_hsv(r, g, b);
        // The slider is set by fraction but gives degrees back: a hue of 120 is stored as 0.333,
        // and get_value then returns 120, the unit hsv_to_rgb takes in on_command.
        hue_slider.set_value(float(hsv.hue / 360.0));
        saturation_slider.set_value(float(hsv.saturation));
        value_slider.set_value(float(hsv.value));
    }
    // The inner guard has ended here, so during an outside call the listener may move picker
    // sliders and have them handled. During a slider's own notification the flag is still set.
    if (listener.get()) {
        listener->on_command(float(listener_index), 0.0f, 0.0f, 0.0f);
    }
    if (!from_sliders) {
        base_color = rgba_color(r, g, b, 1.0);
    }
}

rgba_color qel_colorpicker::get_color() const
{
    return rgba_color(color.r, color.g, color.b, 1.0);
}

// Names are matched exactly, in lower case. The result points at a member of this picker, and
// moving that slider changes the colour through on_command.
qel_ptr<qel_widget> qel_colorpicker::find_channel(const std::string& name)
{
    qel_slider_ext* found = nullptr;
    if (name == "red") {
        found = &red_slider;
    } else if (name == "green") {
        found = &green_slider;
    } else if (name == "blue") {
        found = &blue_slider;
    } else if (name == "alpha") {
        found = &alpha_slider;
    } else if (name == "hue") {
        found = &hue_slider;
    } else if (name == "saturation") {
        found = &saturation_slider;
    } else if (name == "value") {
        found = &value_slider;
    }
    return found ? widget_pointer(found) : qel_ptr<qel_widget>();
}

void qel_colorpicker::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    // Without this return, set_color moving the red slider would come straight back here and build
    // a colour from the new red and the old green and blue.
    if (colorpicker_slider_guard) {
        return;
    }
    guard_scope guard;
    const int i = int(index);
    const bool changed = code == 1.0f || code == 4.0f || code == -1.0f;
    if (i >= red_index && i <= alpha_index && changed) {
        set_color(red_slider.get_value(), green_slider.get_value(), blue_slider.get_value(), alpha_slider.get_value());
        // set_color leaves the base colour alone while the guard is set, so a channel change has
        // to store it here.
        base_color = rgba_color(color.r, color.g, color.b, 1.0);
    } else if (i >= hue_index && i <= value_index && changed) {
        double r = color.r;
        double g = color.g;
        double b = color.b;
        // Hue 120, saturation 1 and value 0.5 give (0, 0.5, 0); set_color then moves the red,
        // green and blue sliders to match.
        hsv_to_rgb(hue_slider.get_value(), saturation_slider.get_value(), value_slider.get_value(), r, g, b);
        set_color(float(r), float(g), float(b), alpha_slider.get_value());
        base_color = rgba_color(color.r, color.g, color.b, 1.0);
    } else if (i == brightness_index && (code == -1.0f || code == 1.0f)) {
        const float k = brightness_slider.get_value();
        // The base colour is deliberately not updated, so scaling does not accumulate: a base of
        // (0.8, 0.4, 0.2) at 0.5 gives (0.4, 0.2, 0.1), and moving back to 1 gives the full base
        // again.
        set_color(base_color.r * k, base_color.g * k, base_color.b * k, alpha_slider.get_value());
    }
}

void qel_colorpicker::take_new_base(const rgba_color& c)
{
    set_color(c.r, c.g, c.b, c.a);
    // Stored before the brightness slider moves: should that move be reported, the handler
    // multiplies the new base by 1 and arrives at the same colour.
    base_color = c;
    brightness_slider.set_value(1.0f);
}

void qel_colorpicker::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    switch (event.code) {
    case qel_code_drag: {
        qel_screen_pixels* pixels = screen_pixels_seam.get();
        // Sampling needs a reader in the seam; with none installed a drag leaves the colour as it
        // is.
        if (pressed && pixels) {
            take_new_base(pixels->read_pixel(event.x, event.y));
        }
        break;
    }
    case qel_code_release:
        // The listener is told on release even if the colour did not change. After a drag this
        // comes on top of the notification set_color sent for each sample.
        if (listener.get()) {
            listener->on_command(float(listener_index), 0.0f, 0.0f, 0.0f);
        }
        break;
    case qel_code_double_click:
        open_color_dialog();
        break;
    default:
        break;
    }
}

void qel_colorpicker::open_color_dialog()
{
    colour_request request;
    request.title = _("New colour");
    // The casts cut off the fraction, so 0.5 becomes 127, and they need components within 0 to 1.
    request.initial = wxColour(static_cast<unsigned char>(color.r * 255.0f), static_cast<unsigned char>(color.g * 255.0f),
                               static_cast<unsigned char>(color.b * 255.0f));
    const colour_answer answer = modal_dialogs::current().choose_colour(request);
    if (!answer.confirmed) {
        return;
    }
    const wxColour& chosen = answer.colour;
    // The dialog's alpha is not used: a confirmed choice makes the colour opaque, while cancelling
    // changes nothing.
    take_new_base(rgba_color(chosen.Red() / 255.0, chosen.Green() / 255.0, chosen.Blue() / 255.0, 1.0));
}

void qel_colorpicker::set_label(const std::string& text)
{
    qel_button::set_label(text);
    // Reads the label member after the base class has set it, so the title shows the stored text
    // and not the raw argument.
    title.set_text(label);
}

void qel_colorpicker::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement element("ColorPicker");
    xml_set_double_attribute(&element, "Red", color.r);
    xml_set_double_attribute(&element, "Green", color.g);
    xml_set_double_attribute(&element, "Blue", color.b);
    xml_set_double_attribute(&element, "Alpha", color.a);
    qel_button::save_xml(&element);
    // InsertEndChild adds a copy, so the local element may go out of scope.
    parent->InsertEndChild(element);
}

void qel_colorpicker::load_xml(const TiXmlElement* element, int64_t load_base)
{
    if (!element) {
        return;
    }
    double v = 0.0;
    // Starts from the present colour, so a missing attribute keeps its component.
    rgba_color loaded = color;
    if (xml_double_attribute(element, "Red", &v)) {
        loaded.r = float(v);
    }
    if (xml_double_attribute(element, "Green", &v)) {
        loaded.g = float(v);
    }
    if (xml_double_attribute(element, "Blue", &v)) {
        loaded.b = float(v);
    }
    if (xml_double_attribute(element, "Alpha", &v)) {
        loaded.a = float(v);
    }
    if (const TiXmlElement* button = element->FirstChildElement("Button")) {
        qel_button::load_xml(button, load_base);
    }
    // The colour alone: the sliders and the base colour stay where they are.
    color = loaded;
    if (listener.get()) {
        listener->on_command(float(listener_index), 0.0f, 0.0f, 0.0f);
    }
}

void qel_colorpicker::draw_wheel(float h)
{
    // Compiled once, from the h of the first call; later calls replay it whatever their h. With h
    // = 5 the centre is at 2.5, the radius is 2.25 and the ring reaches 2.4, just inside the
    // square.
    if (wheel_list == 0) {
        wheel_list = glGenLists(1);
        glNewList(wheel_list, GL_COMPILE);
        const double pi = 3.14159265358979323846;
        const double radius = h / 2.0 - 0.25;
        const double centre = (h - 0.5) / 2.0 + 0.25;
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 100; ++i) {
            const double a0 = 2.0 * pi * i / 100.0;
            const double a1 = 2.0 * pi * (i + 1) / 100.0;
            double r = 0.0;
            double g = 0.0;
            double b = 0.0;
            // A hundred sectors of 3.6 degrees, hue 0 pointing right. White at the centre and the
            // full hue at the rim let GL blend the saturation in between.
            hsv_to_rgb(3.6 * i, 1.0, 1.0, r, g, b);
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            glVertex2d(centre, centre);
            glColor4d(r, g, b, 1.0);
            glVertex2d(centre + radius * std::cos(a0), centre + radius * std::sin(a0));
            glVertex2d(centre + radius * std::cos(a1), centre + radius * std::sin(a1));
        }
        glEnd();
        // The grey ring on the rim, a little nearer.
        glTranslatef(0.0f, 0.0f, 0.01f);
        glColor4f(0.2f, 0.2f, 0.2f, 1.0f);
        glBegin(GL_TRIANGLE_STRIP);
        for (int i = 0; i <= 30; ++i) {
            const double a = 2.0 * pi * i / 30.0;
            glVertex2d(centre + (radius - 0.15) * std::cos(a), centre + (radius - 0.15) * std::sin(a));
            glVertex2d(centre + (radius + 0.15) * std::cos(a), centre + (radius + 0.15) * std::sin(a));
        }
        glEnd();
        // The shift is recorded in the list, so it must be undone there too, or each replay would
        // move whatever is drawn next.
        glTranslatef(0.0f, 0.0f, -0.01f);
        glEndList();
    }
    glCallList(wheel_list);
    // The list changed the colour behind the colour cache's back.
    const rgba_color& cached = glcolor::current();
    glColor4f(cached.r, cached.g, cached.b, cached.a);
}

void qel_colorpicker::draw()
{
    depth_offset depth;
    const rgba_color grey(0.35);
    glcolor::set_color(grey);
    qel_widget::draw();
    advance_depth_offset(depth);
    qel_button::draw();
    qel_button::draw_box_outline();
    advance_depth_offset(depth);

    const bool open = open_switch.get_value() > 0.5f;
    // The switch alone decides the height, renewed at each draw; the layout below hangs from the
    // top edge.
    set_y2(open ? 11.0f : 5.0f);
    const float top = y2 - 1.0f;

    // Top row: the switch, the title and (when open) the swatch.
    glPushMatrix();
    glTranslatef(x1, top, 0.0f);
    glcolor::set_color(grey);
    open_switch.draw();
    glTranslatef(open_switch.width(), 0.0f, 0.0f);
    glcolor::set_color(grey);
    title.draw();
    glTranslatef(title.width() + 0.25f, 0.0f, 0.0f);
    if (open) {
        glcolor::set_color(rgba_color(color.r, color.g, color.b, 1.0));
        swatch.draw();
    }
    glPopMatrix();

    if (open) {
        qel_slider_ext* column[] = {&red_slider,  &green_slider,      &blue_slider, &alpha_slider,
                                    &hue_slider, &saturation_slider, &value_slider};
        float y = top - 0.25f;
        for (qel_slider_ext* slider : column) {
            // Each slider is placed by its lower edge, so its height is subtracted before drawing
            // and the gap of 0.25 after.
            y -= slider->height();
            glPushMatrix();
            glTranslatef(x1 + 0.25f, y, 0.0f);
            glcolor::set_color(grey);
            slider->draw();
            glPopMatrix();
            y -= 0.25f;
        }
    } else {
        // The swatch, the brightness slider and the wheel.
        glPushMatrix();
        // With y2 = 5 and parts 1 high, the swatch starts at 2.75 and the brightness slider at
        // 1.5.
        glTranslatef(x1 + 0.25f, top - 0.25f - swatch.height(), 0.0f);
        swatch.set_x2(brightness_slider.width());
        glcolor::set_color(rgba_color(color.r, color.g, color.b, 1.0));
        swatch.draw();
        glTranslatef(0.0f, -0.25f - brightness_slider.height(), 0.0f);
        glcolor::set_color(grey);
        brightness_slider.draw();
        glPopMatrix();

        // Held across all pickers, so the offset below always matches the size compiled into the
        // shared list. With x2 = 13 and a height of 5 the wheel starts at x = 8.
        static float wheel_height = 0.0f;
        if (wheel_height == 0.0f) {
            wheel_height = height();
        }
        glPushMatrix();
        glTranslatef(x2 - wheel_height, y1, 0.0f);
        draw_wheel(wheel_height);
        glPopMatrix();
    }
    rewind_depth_offset(depth);
}
