// The animation curve without GL: evaluation and curve modes, even spacing after edits, point
// insertion by double click, the bounded value cache, remote paths and XML.
#include "widgets/qel_splinecontrol.h"

#include "shell/frame_values.h"
#include "tests/support/log_capture.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>

namespace {

// Evaluates, edits, saves and loads animation curves without drawing them. Edits to the pivots
// raise the rebuild flag, and prepare_points(), the step a draw would take, applies them, spaces
// the points evenly and tells whether it had anything to do. Tests that reach for pivots therefore
// call prepare_points() first. Evaluation does not need that step: it maps a position into the
// curve according to the mode and keeps a limited number of computed values.
class spline_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 200;
        canvas_height = 100;
        registry = std::make_unique<qel_widgetregistry>();
    }
    void TearDown() override { registry.reset(); }

    // The four floats are the curve's rectangle on the screen and x, y the pointer. Height is
    // counted upwards from y1, so a larger y means a higher curve value.
    static qel_pointer_event double_click(float x1, float y1, float x2, float y2, int x, int y)
    {
        qel_pointer_event e;
        e.canvas_width = 200;
        e.canvas_height = 100;
        e.code = qel_code_double_click;
        e.x = x;
        e.y = y;
        e.target_rect = qel_rect{x1, y1, x2, y2};
        return e;
    }

    std::unique_ptr<qel_widgetregistry> registry;
};

TEST_F(spline_test, evaluation_follows_points_and_modes)
{
    qel_splinecontrol identity;
    EXPECT_NEAR(identity.evaluate(0.3), 0.3, 1e-9);

    qel_splinecontrol peak({{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}});
    EXPECT_NEAR(peak.evaluate(0.5), 1.0, 1e-9);
    EXPECT_NEAR(peak.evaluate(1.2), 0.0, 1e-9);
    EXPECT_NEAR(peak.evaluate(-3.0), 0.0, 1e-9);

    // Mode 0 holds a position at the nearer end, mode 1 wraps it round (1.25 becomes 0.25) and
    // mode 2 runs back and forth (1.25 becomes 0.75, 2.25 becomes 0.25). For mode 7 a position
    // inside the curve is tried, and it passes unchanged.
    struct mode_case {
        int mode;
        double position;
        double mapped;
    } cases[] = {
        {0, 1.25, 1.0}, {0, -0.5, 0.0}, {1, 1.25, 0.25}, {1, -0.25, 0.75}, {2, 1.25, 0.75},
        {2, -0.25, 0.25}, {2, 0.3, 0.3}, {2, 2.25, 0.25}, {2, 1.0, 1.0}, {7, 0.42, 0.42},
    };
    for (const mode_case& c : cases) {
        peak.set_points({{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}}, c.mode);
        EXPECT_NEAR(peak.map_position(c.position), c.mapped, 1e-9) << "mode " << c.mode << " at " << c.position;
        // Evaluating the raw position must equal evaluating the mapped one on a fresh curve, which
        // shows that evaluate() goes through the same mapping.
        qel_splinecontrol reference({{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}});
        EXPECT_NEAR(peak.evaluate(c.position), reference.evaluate(c.mapped), 1e-9);
    }

    // First and last point at the same x: the mean of the points' y.
    qel_splinecontrol flat({{0.5, 0.2}, {0.5, 0.6}, {0.5, 1.0}});
    EXPECT_NEAR(flat.map_position(0.9), 0.6, 1e-6);
}

TEST_F(spline_test, values_stay_in_unit_range_and_cache_is_bounded)
{
    // A smooth curve through points that alternate between 0 and 1 can overshoot them, so the
    // result has to be held to the range.
    qel_splinecontrol steep({{0.0, 0.0}, {0.25, 1.0}, {0.5, 0.0}, {0.75, 1.0}, {1.0, 0.0}});
    // Three times as many distinct positions as the cache may hold; if old values were not
    // dropped, its size would pass the limit.
    for (int i = 0; i < int(qel_splinecontrol::cache_limit) * 3; ++i) {
        const double v = steep.evaluate(i / double(qel_splinecontrol::cache_limit * 3));
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 1.0);
        ASSERT_LE(steep.cache_size(), qel_splinecontrol::cache_limit);
    }
}

TEST_F(spline_test, drawing_spreads_points_evenly_after_a_sideways_drag)
{
    qel_splinecontrol curve;
    curve.prepare_points();
    // The points start a quarter apart. These two moves alone break the spacing, and the next
    // preparation must bring x back to 0, 0.25, 0.5, 0.75 and 1.
    curve.pivot_at(2)->x = 0.8f;
    curve.pivot_at(4)->x = 1.4f;  // beyond the square: written back to 1
    curve.on_command(0, 0, 0, -1);  // the pivot tells of its move
    EXPECT_TRUE(curve.rebuild);
    EXPECT_TRUE(curve.prepare_points());
    for (size_t i = 0; i < curve.point_count(); ++i) {
        EXPECT_FLOAT_EQ(curve.pivot_at(i)->x, 0.25f * float(i)) << i;
    }
    EXPECT_EQ(curve.cache_size(), 0u);
    // The first call used up the rebuild flag, so a second one with nothing changed reports no
    // work.
    EXPECT_FALSE(curve.prepare_points());
}

TEST_F(spline_test, double_click_inserts_a_point_between_its_neighbours)
{
    qel_splinecontrol curve({{0.0, 0.0}, {1.0, 1.0}});
    curve.prepare_points();
    curve.screen_rect = qel_rect{100, 20, 200, 60};
    curve.on_pointer_event(double_click(100, 20, 200, 60, 150, 50));
    ASSERT_EQ(curve.point_count(), 3u);
    // The click is mapped by the rectangle: x is (150 - 100) / 100 = 0.5 and y is (50 - 20) / 40 =
    // 0.75.
    EXPECT_FLOAT_EQ(curve.pivot_at(1)->x, 0.5f);
    EXPECT_FLOAT_EQ(curve.pivot_at(1)->y, 0.75f);
    EXPECT_TRUE(curve.pivot_at(1)->confine);

    // An off-centre insertion is spread evenly at the next draw.
    curve.on_pointer_event(double_click(100, 20, 200, 60, 110, 30));
    ASSERT_EQ(curve.point_count(), 4u);
    // (110 - 100) / 100 = 0.1 falls between the points at 0 and 0.5, so the new one takes index 1
    // and the others move up.
    EXPECT_FLOAT_EQ(curve.pivot_at(1)->x, 0.1f);
    curve.prepare_points();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(curve.pivot_at(i)->x, i / 3.0, 1e-6);
    }

    // A curve never drawn has no screen rectangle: the click lands at 0, 0 without dividing by 0.
    qel_splinecontrol undrawn({{0.2, 0.0}, {1.0, 1.0}});
    undrawn.on_pointer_event(double_click(0, 0, 0, 0, 30, 30));
    // x 0 lies left of the first point at 0.2, so there is no pair of neighbours to insert between
    // and the count stays at 2.
    EXPECT_EQ(undrawn.point_count(), 2u);
}

TEST_F(spline_test, sample_count_is_a_bounded_multiple_of_fifteen)
{
    // The closer the two ends, the more samples: 4 times 15 here, 106 times 15 for a width of
    // 0.01. The ceiling of 4095, 273 times 15, also covers a width of zero.
    EXPECT_EQ(qel_splinecontrol::sample_count(0.0, 1.0), 60);
    EXPECT_EQ(qel_splinecontrol::sample_count(0.0, 0.01), 1590);
    EXPECT_EQ(qel_splinecontrol::sample_count(0.5, 0.5), 4095);
    EXPECT_EQ(qel_splinecontrol::sample_count(0.5, 0.5 + 1e-9), 4095);
}

TEST_F(spline_test, remote_paths_reach_pivot_positions)
{
    qel_splinecontrol curve;
    curve.prepare_points();
    // Paths count pivots from 1, so "2" is pivot_at(1).
    qel_ptr<qel_widget> child = curve.resolve_pivot_path("2/xposition");
    ASSERT_TRUE(child.get());
    // The lookup itself raises the flag, before a value has arrived through the child it returns.
    EXPECT_TRUE(curve.rebuild);
    child->set_value(0.4f);
    EXPECT_FLOAT_EQ(curve.pivot_at(1)->x, 0.4f);
    // With five pivots 0 and 6 are just outside. The others are no number, a name no pivot has,
    // and a path without a child part.
    for (const char* bad : {"0/xposition", "6/xposition", "x/xposition", "2/zposition", "2"}) {
        EXPECT_FALSE(curve.resolve_pivot_path(bad).get()) << bad;
    }
}

TEST_F(spline_test, xml_round_trip_and_failed_load)
{
    qel_splinecontrol saved({{0.0, 0.1}, {0.5, 0.9}, {1.0, 0.3}});
    TiXmlElement parent("Parent");
    saved.save_xml(&parent);
    // Printing and parsing again takes the curve through real text, so number formatting is tested
    // as well as the element tree.
    TiXmlPrinter printer;
    parent.Accept(&printer);
    TiXmlDocument document;
    document.Parse(printer.CStr());
    const TiXmlElement* root = document.RootElement();
    ASSERT_TRUE(root && root->FirstChildElement("SplineCurve"));

    qel_splinecontrol loaded;
    loaded.prepare_points();
    loaded.load_xml(root, registry->new_load_base());
    // The control starts with five points, so loading must replace them rather than add to them.
    ASSERT_EQ(loaded.point_count(), 3u);
    EXPECT_TRUE(loaded.rebuild);
    for (double p : {0.0, 0.3, 0.5, 0.8, 1.0}) {
        EXPECT_NEAR(loaded.evaluate(p), saved.evaluate(p), 1e-6) << p;
    }

    // No curve element: nothing changes.
    TiXmlElement empty("Parent");
    loaded.load_xml(&empty, 0);
    EXPECT_EQ(loaded.point_count(), 3u);
}

}  // namespace
