#pragma once
// Base class of everything shown on the main canvas or addressed from outside.

#include "shell/qel_ptr.h"

#include <string>

// The qel_ptrbase part is the control block that tracking pointers (qel_ptr) register with.
class qel_widget : public qel_ptrbase {
public:
    qel_widget();
    virtual ~qel_widget();
    qel_widget(const qel_widget&) = delete;
    qel_widget& operator=(const qel_widget&) = delete;

    // Per-frame work and drawing; the registry calls them for root widgets.
    virtual void tick() {}
    virtual void draw() {}

    // One step of the widget's own undo history.
    virtual void undo() {}
    virtual void redo() {}

    virtual double get_value() { return 0.0; }
    virtual void set_value(double value) {}

    // Makes this widget the last drawn root widget.
    void bring_to_front();

    // Box on the canvas, in canvas units (the canvas is 17 units wide, y grows upwards).
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
};
