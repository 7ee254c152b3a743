// The value animator: every curve at fixed frame times, the end of a run, repeated ping-pong runs,
// and the widget's tick that applies it.
#include "widgets/qel_valueanimator.h"

#include "shell/frame_values.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_random.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// Starts animator runs and reads them at chosen times, first directly and then through a widget's
// tick. evaluate_at() takes the time as an argument, while the tick uses the global frame_time,
// which the last test sets by hand. Evaluating at or past the end of a run also stops it by
// setting curve_type to 0, so a reading can change the animator.
TEST(valueanimator, curves_give_their_values_at_fixed_times)
{
    // start(t = 1000, v, c, d = 1000, e, type), then the value at t + offset.
    const struct {
        // Types 3 to 6 move in proportion to time and differ in their ends. Type 4 stops at the
        // limit: 0.9 + 0.5 * 0.2 reaches 1 and stays. Type 5 wraps: 0.8 + 0.25 = 1.05 gives 0.05.
        // Type 6 folds back: 1.5 * 0.8 = 1.2 gives 0.8.
        int type;
        double v, c, e;
        int64_t offset;
        double expected;
    } rows[] = {
        {1, 0.6, 0.3, 0.0, 0, 0.6},     {1, 0.6, 0.3, 0.0, 999, 0.6},   {1, 0.6, 0.3, 0.0, 1000, 0.3},
        {2, 0.6, 0.3, 0.0, 500, 0.6},   {2, 0.6, 0.3, 0.0, 1000, 0.7},  {3, 0.2, 0.0, 0.8, 0, 0.2},
        {3, 0.2, 0.0, 0.8, 500, 0.5},   {3, 0.2, 0.0, 0.8, 1000, 0.8},  {3, 0.2, 0.0, 0.8, 5000, 0.8},
        {4, 0.9, 0.0, 0.5, 100, 0.95},  {4, 0.9, 0.0, 0.5, 200, 1.0},   {4, 0.9, 0.0, 0.5, 700, 1.0},
        {4, 0.9, 0.0, 0.5, 1000, 1.0},  {4, 0.5, 0.0, -0.8, 500, 0.1},  {5, 0.8, 0.0, 0.5, 500, 0.05},
        {5, 0.8, 0.0, 0.5, 1000, 0.3},  {6, 0.0, 0.0, 1.5, 500, 0.75},  {6, 0.0, 0.0, 1.5, 800, 0.8},
        {6, 0.0, 0.0, 1.5, 1000, 0.5},  {8, 0.5, 0.0, 0.4, 1000, 0.4},  {7, 0.2, 0.0, 0.8, 1000, 0.8},
        {9, 0.5, 0.0, 0.4, 500, 0.0},
    };
    for (const auto& row : rows) {
        // A fresh animator for each row, because a reading at the end stops the run.
        qel_valueanimator a;
        a.start(1000, row.v, row.c, 1000, row.e, row.type);
        EXPECT_NEAR(a.evaluate_at(1000 + row.offset), row.expected, 1e-9)
            << "type " << row.type << " at " << row.offset;
        EXPECT_EQ(a.curve_type, row.offset >= 1000 ? 0 : row.type);
    }
}

TEST(valueanimator, noisy_and_random_curves_stay_near_and_within_range)
{
    // A fixed seed makes the random draws the same in every run of the test.
    qel_srand(7);
    qel_valueanimator noisy;
    noisy.start(0, 0.2, 0, 1000, 0.8, 7);
    for (int64_t t = 0; t < 1000; t += 50) {
        const double ramp = 0.2 + 0.6 * (t / 1000.0);
        const double v = noisy.evaluate_at(t);
        // The noise is added on top of the ramp, between 0 and 0.1, and does not pull the value
        // below it.
        EXPECT_GE(v, ramp);
        EXPECT_LE(v, ramp + 0.1);
    }
    qel_valueanimator random;
    random.start(0, 0.5, 0, 1000, 0.4, 8);
    std::set<double> seen;
    for (int64_t t = 0; t < 1000; t += 50) {
        const double v = random.evaluate_at(t);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
        seen.insert(v);
    }
    // The loop takes 20 readings; asking for more than 15 distinct ones leaves room for a chance
    // repeat.
    EXPECT_GT(seen.size(), 15u) << "a new value every frame";
    EXPECT_EQ(random.evaluate_at(1000), 0.4);
}

TEST(valueanimator, ping_pong_runs_carry_on_while_duration_and_amount_stay)
{
    qel_valueanimator a;
    a.start(0, 0.2, 0, 1000, 0.6, 6);
    EXPECT_NEAR(a.end_value, 0.8, 1e-9);
    EXPECT_NEAR(a.evaluate_at(1000), 0.8, 1e-9);
    // The folded value 0.8 alone would lose how far the run has come, so the animator keeps base
    // 0.2 and counts runs. Halfway through the second it is at 0.2 + 0.6 + 0.3 = 1.1, which folds
    // to 0.9.
    a.start(1000, 0.8, 0, 1000, 0.6, 6);  // base 0.2, count 2
    EXPECT_NEAR(a.evaluate_at(1500), 0.9, 1e-9);
    EXPECT_NEAR(a.end_value, 0.6, 1e-9);  // 0.2 + 1.2 = 1.4 folds back to 0.6
    a.start(2000, 0.6, 0, 1000, 0.6, 6);  // count 3: from 1.4 on
    // 1.4 + 0.3 = 1.7 folds to 0.3, and the end at 2.0 folds to 0. A new start from 0.6 would have
    // climbed instead.
    EXPECT_NEAR(a.evaluate_at(2500), 0.3, 1e-9);
    EXPECT_NEAR(a.evaluate_at(3000), 0.0, 1e-9);
    EXPECT_EQ(a.count, 3);
    a.start(3000, 0.5, 0, 500, 0.6, 6);  // another duration starts afresh
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.base_value, 0.5);

    EXPECT_NEAR(qel_valueanimator::ping_pong(0.25), 0.25, 1e-12);
    EXPECT_NEAR(qel_valueanimator::ping_pong(1.25), 0.75, 1e-12);
    EXPECT_NEAR(qel_valueanimator::ping_pong(2.25), 0.25, 1e-12);
}

TEST(valueanimator, the_widget_tick_applies_the_run_until_its_end)
{
    auto registry = std::make_unique<qel_widgetregistry>();
    {
        widget_probe w;
        qel_valueanimator& a = w.get_animator();
        // Asking a widget for its animator is enough to have the registry tick it.
        EXPECT_TRUE(registry->is_ticked(&w));
        frame_time = 1000;
        a.start(1000, 0.2, 0, 1000, 0.8, 3);
        frame_time = 1500;
        w.tick();
        EXPECT_FLOAT_EQ(w.get_value(), 0.5f);
        frame_time = 2000;
        w.tick();
        EXPECT_FLOAT_EQ(w.get_value(), 0.8f);
        EXPECT_EQ(a.curve_type, 0);
        w.set_value(0.1f);
        frame_time = 2500;
        w.tick();
        EXPECT_FLOAT_EQ(w.get_value(), 0.1f) << "a stopped animator leaves the value alone";

        // A duration of 0 sets the end value in the first frame.
        a.start(2500, 0.1, 0.9, 0, 0, 1);
        // No time has passed since the start, but 0 already reaches a duration of 0, so the run
        // ends without dividing by it.
        w.tick();
        EXPECT_FLOAT_EQ(w.get_value(), 0.9f);
    }
}

}  // namespace
