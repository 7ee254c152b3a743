#pragma once
// A rectangle of four floats: screen rectangles of widgets, scissor boxes and picking. The corners
// are kept as given (x1 may lie right of x2, y1 above y2); the tests accept either order.

struct qel_rect {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;

    // The point lies between x1 and x2 and between y1 and y2, in either order, bounds included.
    bool contains(float x, float y) const;
    // Both corners of the inner rectangle are contained.
    bool contains_rect(const qel_rect& inner) const;

    // The overlap (larger x1, larger y1, smaller x2, smaller y2) when the two touch or overlap,
    // else all four values 0. Meant for rectangles whose x1 <= x2 and y1 <= y2.
    static qel_rect intersection(const qel_rect& a, const qel_rect& b);
    // True when any of the four values differs.
    static bool differs(const qel_rect& a, const qel_rect& b);
    static bool equals(const qel_rect& a, const qel_rect& b);
    // b becomes the smallest rectangle holding a and b.
    static void unite(const qel_rect& a, qel_rect& b);
};
static_assert(sizeof(qel_rect) == 16, "qel_rect is four floats");
