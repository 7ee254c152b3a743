/*
 * Plain comparisons on four floats: the containment tests accept corners in either order, while
 * intersection and unite take x1, y1 as the lower corner.
 */
#include "widgets/qel_rect.h"

#include <algorithm>

namespace {
bool between(float v, float a, float b)
{
    return (a <= v && v <= b) || (b <= v && v <= a);
}
}  // namespace

bool qel_rect::contains(float x, float y) const
{
    return between(x, x1, x2) && between(y, y1, y2);
}

bool qel_rect::contains_rect(const qel_rect& inner) const
{
    return contains(inner.x1, inner.y1) && contains(inner.x2, inner.y2);
}

qel_rect qel_rect::intersection(const qel_rect& a, const qel_rect& b)
{
    // Touching edges count: 0..2 and 2..5 along x give a strip of no width at 2.
    if (b.x1 <= a.x2 && a.x1 <= b.x2 && b.y1 <= a.y2 && a.y1 <= b.y2) {
        return qel_rect{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
    }
    return qel_rect{};
}

bool qel_rect::differs(const qel_rect& a, const qel_rect& b)
{
    return a.x1 != b.x1 || a.y1 != b.y1 || a.x2 != b.x2 || a.y2 != b.y2;
}

bool qel_rect::equals(const qel_rect& a, const qel_rect& b)
{
    return !differs(a, b);
}

void qel_rect::unite(const qel_rect& a, qel_rect& b)
{
    // An all-zero b counts as the point at the origin, not as empty.
    b = qel_rect{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}
