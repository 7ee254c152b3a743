/*
 * Turns grabbed pixel bytes into damped values and draws the controls for doing so. resize sets up
 * one state value per byte, apply looks up each byte's gains through curve_factors and moves the
 * state towards the result, and write_back converts the state to bytes. The state's size alone
 * bounds both loops, so buffers must hold width x height x 4 bytes. Gains are cached per input
 * byte, so cached bytes follow a changed curve only after clear_curve_caches.
 */
#include <GL/glew.h>

#include "keystone/qel_colormatrix_control.h"

#include "shell/frame_values.h"
#include "shell/gl_state.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Every gain 1.
qel_splinecontrol::point_list matrix_flat_curve()
{
    return qel_splinecontrol::point_list{{0.0, 0.5}, {0.5, 0.5}, {0.95, 0.5}};
}

wxString matrix_text(const char* text)
{
    return wxTranslations::Get() ? wxGetTranslation(wxString::FromUTF8(text)) : wxString::FromUTF8(text);
}

// The order must match the curves arrays in save_xml and load_xml, which pair tags and curves by
// position.
const char* const matrix_curve_tags[] = {"rgb_spline", "r_spline", "g_spline", "b_spline"};

}  // namespace

qel_colormatrix_control::qel_colormatrix_control()
    : brightness_curve(matrix_flat_curve()), red_curve(matrix_flat_curve()), green_curve(matrix_flat_curve()), blue_curve(matrix_flat_curve())
{
    set_box(0.0f, 0.0f, 16.0f, 4.0f);
    // draw chooses by position in this list: 0 and 1 are the damping times, 2 to 5 the entries 0
    // to 3 of its curves array, so page 4 shows the green curve.
    for (const char* name : {"Damp Up", "Damp Down", "Brightness", "Red Curve", "Green Curve", "Blue Curve"}) {
        page_names.Add(matrix_text(name));
    }
    page_choice.set_elements(&page_names);
    page_choice.set_visible_rows(3);
    page_choice.set_width(6.0f);
    for (qel_intcontrol* damp : {&damp_up, &damp_down}) {
        damp->set_bounds(damp_minimum, damp_maximum, 1);
        damp->set_int(1000);
        damp->set_x2(8.0f);
    }
    damp_up.set_caption(matrix_text("Damp Up").utf8_string());
    damp_down.set_caption(matrix_text("Damp Down").utf8_string());
    if (get_strong_count() > 0) {
        const qel_ptr<qel_widget> self(this);
        for (qel_splinecontrol* curve : {&brightness_curve, &red_curve, &green_curve, &blue_curve}) {
            curve->set_listener(self, 0);
        }
    }
    last_time = frame_time.load();
}

qel_colormatrix_control::~qel_colormatrix_control()
{
    resize(0, 0);
}

void qel_colormatrix_control::resize(int new_width, int new_height)
{
    std::vector<double>().swap(state);
    width = std::max(0, new_width);
    height = std::max(0, new_height);
    // Time that passed before the resize must not count as fade time in the next apply.
    last_time = frame_time.load();
    const size_t values = size_t(width) * size_t(height) * 4;
    if (values > 0) {
        state.assign(values, 0.0);
    }
}

void qel_colormatrix_control::clear_curve_caches()
{
    for (auto& cache : caches) {
        cache.fill(0.0);
    }
}

void qel_colormatrix_control::curve_factors(int e, double& brightness, double& red, double& green, double& blue)
{
    // 0 marks an input not yet evaluated; the brightness entry stands for all four, since they are
    // filled together. A brightness factor of exactly 0 is evaluated again at each call. A flat
    // curve gives 2 x 0.5 = 1.
    if (caches[0][size_t(e)] == 0.0) {
        const double x = e / 256.0;
        caches[0][size_t(e)] = 2.0 * brightness_curve.evaluate(x);
        caches[1][size_t(e)] = 2.0 * red_curve.evaluate(x);
        caches[2][size_t(e)] = 2.0 * green_curve.evaluate(x);
        caches[3][size_t(e)] = 2.0 * blue_curve.evaluate(x);
    }
    brightness = caches[0][size_t(e)];
    red = caches[1][size_t(e)];
    green = caches[2][size_t(e)];
    blue = caches[3][size_t(e)];
}

void qel_colormatrix_control::apply(const uint8_t* buffer)
{
    const int64_t now = frame_time.load();
    const double dt = double(now - last_time);
    // Set before the early return, so a stretch without a buffer does not add up to one large step
    // later.
    last_time = now;
    if (state.empty() || buffer == nullptr) {
        return;
    }
    // The largest rise in this call: 20 ms at a time of 1000 ms gives 0.02, so a full swing takes
    // 50 such calls.
    const double up = dt / std::max(damp_minimum, damp_up.get_int());
    const double down = dt / std::max(damp_minimum, damp_down.get_int());
    for (size_t i = 0; i < state.size(); ++i) {
        const int e = buffer[i];
        const double x = e / 256.0;
        double brightness = 1.0;
        double gain[3] = {1.0, 1.0, 1.0};
        curve_factors(e, brightness, gain[0], gain[1], gain[2]);
        const size_t channel = i % 4;
        // Byte 128 is 0.5; a brightness factor of 1.5 and a colour factor of 1 make the target
        // 0.75.
        double f = channel == 3 ? x : x * brightness * gain[channel];
        f = std::clamp(f, 0.0, 1.0);
        double& s = state[i];
        if (f > s) {
            // Stops at the target: from 0.99 with a step of 0.02 towards 0.995, the state lands on
            // 0.995.
            s = std::min(s + up, f);
        } else if (f < s) {
            s = std::max(s - down, f);
        }
    }
}

void qel_colormatrix_control::write_back(uint8_t* buffer) const
{
    if (buffer == nullptr) {
        return;
    }
    for (size_t i = 0; i < state.size(); ++i) {
        // Reverses the division by 256 in apply, so a settled 128 / 256 comes back as 128. A state
        // of 1.0 gives 256, which the clamp lowers to 255.
        buffer[i] = uint8_t(std::clamp(int(state[i] * 256.0), 0, 255));
    }
}

void qel_colormatrix_control::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    if (int(index) == 0 && int(code) == qel_code_release) {
        clear_curve_caches();
    }
}

void qel_colormatrix_control::save_xml(TiXmlElement* parent)
{
    if (parent == nullptr) {
        return;
    }
    TiXmlElement element("ColorMatrixControl");
    element.SetAttribute("damp_up", damp_up.get_int());
    element.SetAttribute("damp_down", damp_down.get_int());
    qel_splinecontrol* curves[] = {&brightness_curve, &red_curve, &green_curve, &blue_curve};
    for (int i = 0; i < 4; ++i) {
        TiXmlElement holder(matrix_curve_tags[i]);
        curves[i]->save_xml(&holder);
        element.InsertEndChild(holder);
    }
    // TinyXML inserts a copy, so the attributes and curves have to be in the element by now.
    parent->InsertEndChild(element);
}

void qel_colormatrix_control::load_xml(const TiXmlElement* element, int64_t base)
{
    if (element == nullptr) {
        return;
    }
    for (auto [name, control] : {std::pair<const char*, qel_intcontrol*>{"damp_up", &damp_up}, {"damp_down", &damp_down}}) {
        const char* text = element->Attribute(name);
        // A missing or non-numeric attribute reads as 0 and so becomes 10, not the constructor's
        // 1000.
        const long value = text ? std::strtol(text, nullptr, 10) : 0;
        control->set_int(int(std::clamp<long>(value, damp_minimum, damp_maximum)));
        control->update();
    }
    qel_splinecontrol* curves[] = {&brightness_curve, &red_curve, &green_curve, &blue_curve};
    for (int i = 0; i < 4; ++i) {
        if (const TiXmlElement* holder = element->FirstChildElement(matrix_curve_tags[i])) {
            curves[i]->load_xml(holder, base);
        }
    }
    clear_curve_caches();
}

void qel_colormatrix_control::draw()
{
    glPushMatrix();
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    page_choice.draw();
    glTranslatef(page_choice.width() + 0.5f, 0.0f, 0.0f);
    const int page = page_choice.selected;
    if (page == 0) {
        damp_up.draw();
    } else if (page == 1) {
        damp_down.draw();
    } else if (page >= 2 && page <= 5) {
        qel_splinecontrol* curves[] = {&brightness_curve, &red_curve, &green_curve, &blue_curve};
        qel_splinecontrol& curve = *curves[page - 2];
        glPushMatrix();
        const qel_rect& shown = page_choice.get_screen_rect();
        // Shifts by the list's height less the curve's 90 pixels: a list 150 pixels high gives 60.
        // abs makes this independent of which edge has the larger y.
        curve.translate_by_pixels(0.0f, std::abs(shown.y2 - shown.y1) - 90.0f);
        curve.scale_to_pixels(90.0f, 90.0f);
        curve.draw_curve(true);
        glTranslatef(0.0f, 0.0f, 0.01f);
        curve.draw_box_outline();
        glPopMatrix();
    }
    glPopMatrix();
}
