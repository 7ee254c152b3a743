#pragma once
// Shapes the pixel values a DMX grabber sends: a brightness curve and one curve per colour act as
// value-dependent gains (0.5 = unchanged, 1.0 = double), and every output value moves towards its
// new target no faster than the rise and fall times allow (milliseconds for a full swing 0 to 1).
// It is also the widget on which the operator edits these: a list of six pages ("Damp Up",
// "Damp Down", "Brightness", "Red Curve", "Green Curve", "Blue Curve") and the selected page.
// Alpha is damped like the colours but never shaped. GUI thread only.
//
// Keystone file element "ColorMatrixControl": "damp_up", "damp_down" (milliseconds, 10..50000) and
// the children "rgb_spline", "r_spline", "g_spline", "b_spline" holding the curves.

#include "widgets/qel_choice2.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_splinecontrol.h"
#include "widgets/qel_widget.h"

#include <wx/arrstr.h>

#include <array>
#include <cstdint>
#include <vector>

class qel_colormatrix_control : public qel_widget {
public:
    static constexpr int damp_minimum = 10;
    static constexpr int damp_maximum = 50000;

    qel_colormatrix_control();
    ~qel_colormatrix_control() override;
    int type_id() const override { return 36; }

    // Sizes the state for width x height pixels, every value at 0 (so all fade in from black).
    void resize(int width, int height);
    // Moves the state towards the buffer's values (width x height x 4 bytes, R, G, B, A), by the
    // frame time passed since the last apply or resize. The buffer is only read.
    void apply(const uint8_t* buffer);
    // Writes the state into the buffer, one byte a value.
    void write_back(uint8_t* buffer) const;
    // The curves are evaluated again before their next use.
    void clear_curve_caches();

    // Its parts take the pointer themselves.
    void on_pointer_event(const qel_pointer_event& /*event*/) override {}
    void draw() override;
    // A curve released after editing (index 0, code 1) clears the caches.
    void on_command(float index, float value, float parameter, float code) override;
    void save_xml(TiXmlElement* parent) override;
    // Missing or out-of-range damping times are clamped into 10..50000; curves without their
    // child keep their points.
    void load_xml(const TiXmlElement* element, int64_t base) override;

    int get_width() const { return width; }
    int get_height() const { return height; }
    const std::vector<double>& get_state() const { return state; }

    qel_choice2 page_choice;
    qel_splinecontrol brightness_curve;
    qel_splinecontrol red_curve;
    qel_splinecontrol green_curve;
    qel_splinecontrol blue_curve;
    qel_intcontrol damp_up{false};
    qel_intcontrol damp_down{false};

private:
    // The doubled curve values at input e (0..255), from the caches.
    void curve_factors(int e, double& brightness, double& red, double& green, double& blue);

    int width = 0;
    int height = 0;
    std::vector<double> state;
    int64_t last_time = 0;
    std::array<std::array<double, 256>, 4> caches{};
    wxArrayString page_names;
};
