// Conditional callbacks: how conditions split and when they hold, one-shot callbacks, the walk
// over the list while handlers change it, and conditions that cannot be compiled.
#include "widgets/qel_conditional_callback.h"

#include "shell/frame_values.h"
#include "tests/support/log_capture.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_muparser.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The widgets are held by the fixture, not by the test bodies, so that a handler can delete one in
// the middle of a tick.
class callback_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_time = 1000;
        frame_time_real = 1000.0;
        registry = std::make_unique<qel_widgetregistry>();
    }
    void TearDown() override
    {
        // The widgets go first, while the registry they belong to still exists.
        widgets.clear();
        registry.reset();
    }

    // The vector holds pointers, so the returned reference stays good when more widgets are added.
    // It ends when the widget's entry is erased.
    widget_probe& add()
    {
        widgets.push_back(std::make_unique<widget_probe>());
        return *widgets.back();
    }

    // Both clocks are set together, so a condition sees the same time whichever of them it is
    // computed from.
    void at(int64_t ms)
    {
        frame_time = ms;
        frame_time_real = static_cast<double>(ms);
    }

    // The index of a command is the number given when the callback was added, so this list shows
    // which callbacks fired and in what order.
    std::vector<float> numbers(const widget_probe& w) const
    {
        std::vector<float> list;
        for (const auto& c : w.commands) {
            list.push_back(c.index);
        }
        return list;
    }

    // Counts records and not occurrences: a record that contains the part twice adds one.
    size_t count_logged(const log_capture& log, const std::string& part) const
    {
        size_t n = 0;
        for (const auto& record : log.records()) {
            n += record.text.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::vector<std::unique_ptr<widget_probe>> widgets;
};

TEST(condition_pattern, splits_at_the_longest_operator)
{
    // The sides keep their blanks. A conditional expression behind the operator goes to the right
    // side whole, so a limit can itself be computed.
    const struct {
        const char* condition;
        const char* left;
        const char* op;
        const char* right;
    } rows[] = {
        {"value >= 0.5", "value ", ">=", " 0.5"},
        {"value<=0.5", "value", "<=", "0.5"},
        {"value == 0.5", "value ", "==", " 0.5"},
        {"millis > 1500", "millis ", ">", " 1500"},
        {"value < 1 ? 0.2 : 0.4", "value ", "<", " 1 ? 0.2 : 0.4"},
    };
    qel_condition_pattern pattern;
    for (const auto& row : rows) {
        std::string left, op, right;
        ASSERT_TRUE(pattern.split(row.condition, left, op, right)) << row.condition;
        EXPECT_EQ(left, row.left) << row.condition;
        EXPECT_EQ(op, row.op) << row.condition;
        EXPECT_EQ(right, row.right) << row.condition;
    }
    std::string left, op, right;
    // A single equals sign is no operator, and an operator with nothing on one side does not
    // split.
    EXPECT_FALSE(pattern.split("value=0.5", left, op, right));
    EXPECT_FALSE(pattern.split(">0.5", left, op, right));
    EXPECT_FALSE(pattern.split("value>", left, op, right));
}

TEST_F(callback_test, conditions_hold_as_their_operator_and_the_tolerance_say)
{
    // Equality allows a small difference: 0.500004 is off by 0.000004 and holds, 0.50002 is off by
    // 0.00002 and does not. The strict operators fail at the limit itself. The last row compares
    // 0.6 * 2 = 1.2 with 1000 / 1000 = 1, as the frame time starts at 1000.
    const struct {
        const char* condition;
        float value;
        bool fires;
    } rows[] = {
        {"value == 0.5", 0.500004f, true},
        {"value == 0.5", 0.50002f, false},
        {"value >= 0.5", 0.5f, true},
        {"value >= 0.5", 0.7f, true},
        {"value >= 0.5", 0.3f, false},
        {"value <= 0.5", 0.3f, true},
        {"value <= 0.5", 0.5f, true},
        {"value <= 0.5", 0.7f, false},
        {"value < 0.5", 0.5f, false},
        {"value > 0.5", 0.5f, false},
        {"value > 0.5", 0.6f, true},
        {"value=0.5", 0.5f, false},
        {"value * 2 > millis / 1000", 0.6f, true},
    };
    for (const auto& row : rows) {
        // A new widget and target for each row, so no callback of an earlier row can add to the
        // count.
        widget_probe& w = add();
        widget_probe& target = add();
        w.add_conditional_callback(row.condition, qel_ptr<qel_widget>(&target), 7, false);
        w.set_value(row.value);
        w.tick();
        EXPECT_EQ(target.commands.size(), row.fires ? 1u : 0u) << row.condition << " at " << row.value;
    }
}

TEST_F(callback_test, a_one_shot_timer_fires_once_and_leaves_the_list)
{
    widget_probe& w = add();
    widget_probe& target = add();
    // The last argument makes it a one-shot: its record is removed once it has fired.
    w.add_conditional_callback("millis > 1500", qel_ptr<qel_widget>(&target), 11, true);
    EXPECT_TRUE(registry->is_ticked(&w));
    at(1200);
    w.tick();
    EXPECT_TRUE(target.commands.empty());
    at(1501);
    w.tick();
    ASSERT_EQ(target.commands.size(), 1u);
    EXPECT_EQ(target.commands[0].index, 11.0f);
    EXPECT_EQ(target.commands[0].value, 0.0f);
    EXPECT_EQ(target.commands[0].code, 0.0f);
    EXPECT_TRUE(w.conditional_callbacks->empty());
    // The condition still holds at 2000, so only the removal of the record keeps it from firing
    // again.
    at(2000);
    w.tick();
    EXPECT_EQ(target.commands.size(), 1u);
}

TEST_F(callback_test, two_one_shots_that_hold_in_one_frame_both_fire)
{
    widget_probe& w = add();
    widget_probe& target = add();
    w.add_conditional_callback("value > 0.1", qel_ptr<qel_widget>(&target), 3, false);
    w.add_conditional_callback("value > 0.2", qel_ptr<qel_widget>(&target), 1, true);
    w.add_conditional_callback("value > 0.3", qel_ptr<qel_widget>(&target), 2, true);
    w.set_value(0.5f);
    // Callback 3 fires, then 1 fires and is removed; the new walk fires 3 and then 2, which is
    // removed too; the last walk fires 3 alone.
    w.tick();
    // The walk starts again from the first record after each removal.
    EXPECT_EQ(numbers(target), (std::vector<float>{3, 1, 3, 2, 3}));
    EXPECT_EQ(w.conditional_callbacks->size(), 1u);
    target.commands.clear();
    // Only the lasting callback is left, and without a removal it fires once in the tick.
    w.tick();
    EXPECT_EQ(numbers(target), (std::vector<float>{3}));
}

// Clears its owner's callbacks and adds a new one when told.
struct clearing_target : widget_probe {
    qel_widget* owner = nullptr;
    void on_command(float index, float value, float parameter, float code) override
    {
        widget_probe::on_command(index, value, parameter, code);
        // This empties the list while the widget is walking it, and takes away the very record
        // that is being fired.
        owner->clear_conditional_callbacks();
        // The new condition holds at once, so a walk that went on into the new record would show
        // up as an early 9.
        owner->add_conditional_callback("value > 0", qel_ptr<qel_widget>(this), 9, true);
    }
};

// Deletes a widget of the list when told.
struct deleting_target : widget_probe {
    std::vector<std::unique_ptr<widget_probe>>* list = nullptr;
    qel_widget* victim = nullptr;
    void on_command(float index, float value, float parameter, float code) override
    {
        widget_probe::on_command(index, value, parameter, code);
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->get() == victim) {
                // Erasing destroys the widget whose tick is still on the call stack. It also
                // invalidates the iterator, so the function must return without another step of
                // the loop.
                list->erase(it);
                return;
            }
        }
    }
};

TEST_F(callback_test, handlers_may_change_the_list_and_delete_the_ticking_widget)
{
    widget_probe& w = add();
    widget_probe& target = add();
    clearing_target clearer;
    clearer.owner = &w;
    w.add_conditional_callback("value > 0", qel_ptr<qel_widget>(&clearer), 5, true);
    w.add_conditional_callback("value > 0", qel_ptr<qel_widget>(&target), 6, true);
    w.set_value(1.0f);
    w.tick();
    EXPECT_EQ(numbers(clearer), (std::vector<float>{5})) << "a record added by a handler waits a frame";
    EXPECT_TRUE(target.commands.empty()) << "its record was cleared before its turn";
    // The record added in the first tick gets its turn now.
    w.tick();
    EXPECT_EQ(numbers(clearer), (std::vector<float>{5, 9}));

    deleting_target deleter;
    deleter.list = &widgets;
    deleter.victim = &w;
    w.clear_conditional_callbacks();
    w.add_conditional_callback("value >= 0", qel_ptr<qel_widget>(&deleter), 1, false);
    // The second record would fire as well if the walk went on after the first handler deleted the
    // widget.
    w.add_conditional_callback("value >= 0", qel_ptr<qel_widget>(&deleter), 2, false);
    // The qualified call runs the base class's tick alone, so no overriding tick can touch the
    // widget after it is deleted. From here on w must not be used.
    w.qel_widget::tick();
    EXPECT_EQ(numbers(deleter), (std::vector<float>{1})) << "the walk ends with its widget";
    EXPECT_EQ(widgets.size(), 1u);
}

TEST_F(callback_test, a_condition_that_cannot_be_compiled_is_logged_once)
{
    log_capture log;
    widget_probe& w = add();
    widget_probe& target = add();
    // The parser does not know these two names yet, so the condition fails to compile in each of
    // the five ticks. That must neither repeat the log entry nor stop the callback behind it.
    w.add_conditional_callback("progress_ms > end_ms", qel_ptr<qel_widget>(&target), 4, true);
    w.add_conditional_callback("value > 0.5", qel_ptr<qel_widget>(&target), 8, false);
    w.set_value(0.75f);
    for (int i = 0; i < 5; ++i) {
        w.tick();
    }
    EXPECT_EQ(count_logged(log, "error in qel_widget::evaluate_conditional_callback: "), 1u);
    // With parentheses this is a vector of five eights; braces would make it the two numbers 5 and
    // 8.
    EXPECT_EQ(numbers(target), (std::vector<float>(5, 8)));

    // The owner binds its variables: the condition is compiled again and holds.
    double progress = 10;
    double end = 5;
    // The parser keeps the address and not the value, so both variables must stay alive for the
    // ticks that follow.
    w.callback_parser->DefineVar("progress_ms", &progress);
    w.callback_parser->DefineVar("end_ms", &end);
    target.commands.clear();
    w.tick();
    // The one-shot 4 fires first and is removed; the walk that starts again then reaches 8.
    EXPECT_EQ(numbers(target), (std::vector<float>{4, 8}));

    // A changed text is split and compiled afresh.
    w.add_conditional_callback("value > 2", qel_ptr<qel_widget>(&target), 12, false);
    // The value is 0.75, so the text given first would not hold and the new one does. A 12 can
    // only come from the new text.
    w.conditional_callbacks->back().condition = "value < 2";
    target.commands.clear();
    w.tick();
    EXPECT_EQ(numbers(target), (std::vector<float>{8, 12}));
}

TEST_F(callback_test, a_callback_whose_target_died_does_not_fire)
{
    widget_probe& w = add();
    auto target = std::make_unique<widget_probe>();
    w.add_conditional_callback("value >= 0", qel_ptr<qel_widget>(target.get()), 1, true);
    target.reset();
    w.tick();
    // A one-shot leaves the list when it fires. This one had nobody to call, so its record is
    // still there.
    EXPECT_EQ(w.conditional_callbacks->size(), 1u);
}

}  // namespace
