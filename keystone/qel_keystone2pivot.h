#pragma once
// One control point of a keystone element's grid. Created and deleted only by its element.

#include "widgets/qel_widget.h"

class qel_keystone2element;

class qel_keystone2pivot : public qel_widget {
public:
    explicit qel_keystone2pivot(qel_keystone2element* owner) : owner(owner) {}
    ~qel_keystone2pivot() override = default;
    int type_id() const override { return 31; }

    // The element that owns the pivot; it outlives its pivots.
    qel_keystone2element* owner;
    // Column and row fraction of the pivot in its grid, (c - 1) / (n - 1) and (r - 1) / (n - 1).
    double s = 0.0;
    double t = 0.0;
};
