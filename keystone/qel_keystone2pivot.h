#pragma once
// One control point of a keystone element's grid. Created and deleted only by its element. As a
// pivot it carries the named children "xposition" and "yposition" that remote addresses such as
// "/qel/keystone/element/1/pivot/col/1/row/1/xposition" reach.

#include "widgets/qel_pivot.h"

class qel_keystone2element;

class qel_keystone2pivot : public qel_pivot {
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
