// Rectangles: containment in either corner order, intersection and union.
#include "widgets/qel_rect.h"

#include <gtest/gtest.h>

namespace {

// Checks rectangle containment, intersection and union against small tables of corner values,
// comparing whole rectangles through this helper.
bool same(const qel_rect& a, const qel_rect& b)
{
    return qel_rect::equals(a, b);
}

TEST(qel_rect, contains_points_whatever_the_corner_order_and_on_the_edges)
{
    // The same area as the ordered rectangle in the loop, with its corners swapped; both must give
    // the same answer for each point.
    const qel_rect reversed{10, 10, 0, 0};
    const struct {
        float x, y;
        bool inside;
    } rows[] = {{5, 5, true}, {0, 0, true}, {10, 10, true}, {10, 5, true}, {5, 0, true},
                {10.01f, 5, false}, {5, -0.01f, false}, {-1, -1, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(reversed.contains(row.x, row.y), row.inside) << row.x << ", " << row.y;
        const qel_rect ordered{0, 0, 10, 10};
        EXPECT_EQ(ordered.contains(row.x, row.y), row.inside) << row.x << ", " << row.y;
    }
    // Sharing the edge at 10 still counts as inside, while reaching 11 does not.
    EXPECT_TRUE(reversed.contains_rect(qel_rect{1, 1, 10, 10}));
    EXPECT_FALSE(reversed.contains_rect(qel_rect{1, 1, 11, 10}));
}

TEST(qel_rect, intersection_is_the_overlap_or_all_zero)
{
    // Touching corners give an empty rectangle at the touching point, (1, 1, 1, 1), which is
    // distinct from the all-zero result for no overlap.
    const struct {
        qel_rect a, b, result;
    } rows[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 1, 1}, {2, 2, 3, 3}, {0, 0, 0, 0}},
        {{0, 0, 1, 1}, {1, 1, 3, 3}, {1, 1, 1, 1}},  // touching edges overlap
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {2, 11, 4, 12}, {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(same(qel_rect::intersection(row.a, row.b), row.result));
        EXPECT_TRUE(same(qel_rect::intersection(row.b, row.a), row.result));
    }
}

TEST(qel_rect, unite_grows_the_second_rectangle_and_differs_compares_all_four)
{
    qel_rect b{2, 1, 3, 2};
    // The result is written into the second argument: smaller minimums 0 and 0, larger maximums 3
    // and 5.
    qel_rect::unite(qel_rect{0, 0, 1, 5}, b);
    EXPECT_TRUE(same(b, qel_rect{0, 0, 3, 5}));
    EXPECT_FALSE(qel_rect::differs(b, qel_rect{0, 0, 3, 5}));
    // A difference in a single coordinate is enough.
    EXPECT_TRUE(qel_rect::differs(b, qel_rect{0, 0, 3, 5.5f}));
    EXPECT_TRUE(qel_rect::differs(b, qel_rect{0.5f, 0, 3, 5}));
}

}  // namespace
