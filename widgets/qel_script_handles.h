#pragma once
// What scripts reach the show's widgets through. `qel` stands behind the script global of that
// name and reads and sets the value of a widget named by its remote path; `widget` stands behind a
// script's widget object and holds a tracking pointer to one widget, so that an object kept by a
// script after its widget was deleted turns harmless: its reads give -33 and its other operations
// do nothing. The script interface binds both to script names. GUI thread only.

#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <string>

// The value scripts read where there is no widget.
constexpr double script_no_widget = -33.0;

// The widget the remote path names, with the path resolver held around the lookup; empty when
// none, after printing "could not resolve " and the path to the script console.
qel_ptr<qel_widget> resolve_widget_for_script(const std::string& path);

class qel {
public:
    qel() = default;
    virtual ~qel() = default;

    // The value (0..1) of the widget the path names; -33 when there is none.
    virtual double get_widget_value(const std::string& path);
    // Sets the value of the widget the path names (the widget clamps it); nothing when none.
    virtual void set_widget_value(const std::string& path, double value);
};

class widget {
public:
    explicit widget(qel_ptr<qel_widget> pointer);
    virtual ~widget();
    widget(const widget&) = delete;
    widget& operator=(const widget&) = delete;

    // The widget's value; -33 once the widget is gone.
    virtual double get_value();
    // The widget's set_value; nothing once the widget is gone.
    virtual void set_value(double x);
    // Sets the value from x in the widget's display range (lo..hi).
    virtual void set_value_in_range(double x);
    // Starts the widget's value animator at the current frame time with (start value, parameter,
    // duration, amount, curve type), as qel_valueanimator::start takes them.
    virtual void animate(double start_value, double parameter, double duration, double amount, int curve_type);

    qel_ptr<qel_widget> target;
};
