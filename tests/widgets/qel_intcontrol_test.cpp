// The integer field and number pools: clamping, dragging on the step grid, the member buttons, the
// disabled look, the number dialog (answered through a modal_dialogs replacement), undo of drags
// delivered by the registry, and what a pool expression yields.
#include "widgets/qel_intcontrol.h"

#include "shell/frame_values.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/global_undo.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_random.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- number pools ----

TEST(number_pool, picks_follow_the_expression)
{
    // The members within each expression are all equal or absent, so the expected number holds
    // whatever the random draw. "4,,4" and "7,zx3" also show that an empty or unreadable entry
    // adds no 0 to the pool.
    const struct {
        const char* expression;
        int32_t expected;
    } rows[] = {
        {"2x5", 5},     {"3-3", 3},   {"a,b", 0},      {"4,,4", 4},  {"", 0},
        {"1x2x3", 0},   {"1-2-3", 0}, {"-5", 0},       {"0x7", 0},   {"x7", 0},
        {"7,zx3", 7},   {" 6 ", 6},   {"2147483647", 2147483647},    {"2147483648", 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pick_from_number_pool(row.expression), row.expected) << row.expression;
    }
}

TEST(number_pool, the_dialog_example_makes_twelve_numbers_in_order)
{
    // A fixed seed keeps the draws below the same on every run.
    qel_srand(7);
    const std::vector<int32_t> pool = build_number_pool("1,2,3,3x4,2-4,5x7-9");
    // The entries give 1 + 1 + 1 + 3 + 1 + 5 = 12 numbers. This has to be an ASSERT, because the
    // checks below index up to pool[11].
    ASSERT_EQ(pool.size(), 12u);
    EXPECT_EQ(std::vector<int32_t>(pool.begin(), pool.begin() + 6), (std::vector<int32_t>{1, 2, 3, 4, 4, 4}));
    // A range without a count, here "2-4", adds a single number drawn from it, not its three
    // members.
    EXPECT_GE(pool[6], 2);
    EXPECT_LE(pool[6], 4);
    for (size_t i = 7; i < 12; ++i) {
        EXPECT_GE(pool[i], 7);
        EXPECT_LE(pool[i], 9);
    }
    // Every member can be drawn.
    std::vector<int32_t> seen;
    // With three equally likely members, the chance that 400 draws miss one of them is negligible.
    for (int i = 0; i < 400; ++i) {
        seen.push_back(pick_from_number_pool("1,2,3"));
    }
    for (int v : {1, 2, 3}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), v), seen.end()) << v;
    }
}

TEST(number_pool, reversed_huge_and_wide_ranges_stay_sound)
{
    qel_srand(11);
    // A reversed range is taken with its ends swapped.
    std::vector<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        const int32_t v = pick_from_number_pool("9-7");
        ASSERT_GE(v, 7);
        ASSERT_LE(v, 9);
        seen.push_back(v);
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), 7), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 9), seen.end());
    // Counts are capped: the pool never grows past its limit, whatever the counts ask.
    EXPECT_EQ(build_number_pool("2000000000x5").size(), number_pool_limit);
    // Neither count alone shows what is tested here: the limit holds for the whole pool, across
    // entries.
    EXPECT_EQ(build_number_pool("30000x1,30000x2,3").size(), number_pool_limit);
    EXPECT_EQ(pick_from_number_pool("2000000000x5"), 5);
    // The widest range: its span does not fit an int32.
    for (int32_t v : build_number_pool("10x0-2147483647,10x2147483647-2147483647")) {
        // 0 to 2147483647 has 2^31 members, one more than an int32 can count. A span that wrapped
        // around would show up here as a negative number.
        EXPECT_GE(v, 0);
    }
}

TEST(number_pool, leading_integers_of_plain_entries)
{
    EXPECT_EQ(leading_integer("42"), 42);
    EXPECT_EQ(leading_integer("77abc"), 77);
    EXPECT_EQ(leading_integer("abc"), 0);
    EXPECT_EQ(leading_integer(" -12"), -12);
    // Too large a number stops at the int32 limit here, whereas a pool entry that does not fit,
    // such as "2147483648", yields 0.
    EXPECT_EQ(leading_integer("99999999999"), 2147483647);
    // The literal 2147483648 does not fit an int, so the smallest int32 is written as a
    // subtraction.
    EXPECT_EQ(leading_integer("-99999999999"), -2147483647 - 1);
}

// ---- the integer field ----

// Answers the number dialog in place of the operator.
class number_answers : public modal_dialogs {
public:
    number_entry_answer enter_number(const number_entry_request& request) override
    {
        requests.push_back(request);
        return answer;
    }
    // Returned for every request until a test replaces it. Its parts are, in order: whether the
    // dialog was accepted, whether the text is a pool expression, and the text.
    number_entry_answer answer;
    std::vector<number_entry_request> requests;
};

class intcontrol_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 400;
        canvas_height = 300;
        registry = std::make_unique<qel_widgetregistry>();
        owner = std::make_unique<widget_probe>(23);
        field = std::make_unique<qel_intcontrol>(true);
        // The bounds come before the number, since set_int clamps to the bounds in force at that
        // moment.
        field->set_bounds(0, 100, 5);
        field->set_caption("N");
        field->set_int(40);
        // The 3 comes back as the index of each command the owner receives.
        field->set_listener(qel_ptr<qel_widget>(owner.get()), 3);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the field goes before the owner it reports to, and the registry
        // goes last.
        field.reset();
        owner.reset();
        registry.reset();
    }

    // A pointer event on the field, whose screen rectangle is 20 pixels high.
    void pointer(int code, int y)
    {
        qel_pointer_event event;
        event.canvas_width = 400;
        event.canvas_height = 300;
        event.x = 50;
        event.y = y;
        // The height of this rectangle is the unit in which a drag is measured, and y grows
        // upwards. The event goes straight to the field, so nothing here passes through the
        // registry.
        event.target_rect = qel_rect{10, 100, 130, 120};
        event.code = code;
        field->on_pointer_event(event);
    }

    // A release reported by a member button, as qel_button tells its listener.
    static void click(qel_button& button)
    {
        qel_pointer_event event;
        event.code = qel_code_release;
        button.on_pointer_event(event);
    }

    std::vector<float> codes_told() const
    {
        std::vector<float> codes;
        for (const auto& c : owner->commands) {
            codes.push_back(c.code);
        }
        return codes;
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<widget_probe> owner;
    std::unique_ptr<qel_intcontrol> field;
};

TEST_F(intcontrol_test, numbers_outside_the_bounds_never_survive)
{
    EXPECT_EQ(field->get_text(), "N 40");
    EXPECT_EQ(field->type_id(), 28);
    field->set_int(150);
    EXPECT_EQ(field->get_int(), 100);
    field->set_int(-5);
    EXPECT_EQ(field->get_int(), 0);
    field->set_int(55);
    // Changing the bounds clamps the number already held, so 55 becomes 60 without another
    // set_int.
    field->set_bounds(60, 80, 2);
    EXPECT_EQ(field->get_int(), 60);
    EXPECT_EQ(field->get_text(), "N 60");
    // The low 32 bits of 2^40 are all zero, so narrowing before clamping would give 0 and then 60.
    // Getting 80 shows that the clamp sees the full value.
    field->set_state(1L << 40);
    EXPECT_EQ(field->get_int(), 80);
    // Writing the member directly bypasses the clamp, so 5 stands until update runs.
    field->number = 5;
    field->update();
    EXPECT_EQ(field->get_int(), 60) << "owners that set the number directly are clamped by update";
}

TEST_F(intcontrol_test, a_step_of_zero_or_less_is_refused)
{
    // A refused step leaves the previous one, 5 from SetUp, in force.
    field->set_bounds(0, 10, 0);
    EXPECT_EQ(field->step, 5);
    field->set_bounds(0, 10, -3);
    EXPECT_EQ(field->step, 5);
    qel_intcontrol fresh(false);
    fresh.set_bounds(0, 10, 0);
    EXPECT_EQ(fresh.step, 1) << "a field whose owner gave no usable step steps by 1";
    fresh.set_int(4);
    click(fresh.add_button);
    EXPECT_EQ(fresh.get_int(), 5);
}

TEST_F(intcontrol_test, dragging_sets_numbers_on_the_step_grid)
{
    // One field height moves the number by a sixth of the range. The result is rounded down to a
    // multiple of the step, counted from 0 and not from the lower bound, and then clamped. For
    // 1..10 with step 3, 40 pixels are two heights: 1 + 2 * 1.5 = 4, which becomes 3.
    const struct {
        int32_t low, high, step, start;
        int dy;  // pixels dragged upwards; the field is 20 pixels high
        int32_t expected;
    } rows[] = {
        {0, 100, 5, 40, 60, 90},    // three field heights: half the range
        {0, 100, 5, 40, 140, 100},  // seven heights stop at the top
        {0, 100, 5, 40, -20, 20},   // one height down: 40 - 16.7 = 23, on the grid 20
        {0, 100, 5, 40, -500, 0},
        {1, 10, 3, 1, 0, 1},        // 0 on the grid, clamped up to 1
        {1, 10, 3, 1, 40, 3},
        {1, 10, 3, 1, 80, 6},
        {1, 10, 3, 1, 120, 9},      // 10 is not on the grid
    };
    for (const auto& row : rows) {
        field->set_bounds(row.low, row.high, row.step);
        field->set_int(row.start);
        // The drag is measured from the number and position at the press, so each row needs its
        // own press and release.
        pointer(qel_code_press, 110);
        pointer(qel_code_drag, 110 + row.dy);
        EXPECT_EQ(field->get_int(), row.expected) << row.low << ".." << row.high << " step " << row.step << " dy " << row.dy;
        pointer(qel_code_release, 110 + row.dy);
    }
    // A field without height on screen ignores drags.
    qel_pointer_event flat;
    flat.code = qel_code_drag;
    flat.y = 500;
    field->set_bounds(0, 100, 5);
    field->set_int(40);
    field->on_pointer_event(flat);
    EXPECT_EQ(field->get_int(), 40);
}

TEST_F(intcontrol_test, member_buttons_step_the_number_on_release_only)
{
    // Setting up may already have told the owner something; clearing makes the count of five below
    // exact.
    owner->commands.clear();
    click(field->add_button);
    EXPECT_EQ(field->get_int(), 45);
    click(field->up_button);
    EXPECT_EQ(field->get_int(), 50);
    // From 50, three steps of 5 down give 35; the subtract and down buttons act alike, as do add
    // and up.
    click(field->subtract_button);
    click(field->down_button);
    click(field->down_button);
    EXPECT_EQ(field->get_int(), 35);
    EXPECT_EQ(field->get_text(), "N 35");
    EXPECT_EQ(codes_told(), std::vector<float>(5, 2.0f)) << "every change tells the owner with code 2";

    // Three events that must not step: a press on a button, a double click reported by a member,
    // and a release from an index that belongs to no step button.
    qel_pointer_event press;
    press.code = qel_code_press;
    field->add_button.on_pointer_event(press);
    field->on_command(0, 0, 0, qel_code_double_click);
    field->on_command(7, 0, 0, qel_code_release);
    EXPECT_EQ(field->get_int(), 35);

    // 98 + 5 would be 103; a step that passes a bound ends on the bound instead of being dropped.
    field->set_int(98);
    click(field->add_button);
    EXPECT_EQ(field->get_int(), 100);
    field->set_int(2);
    click(field->subtract_button);
    EXPECT_EQ(field->get_int(), 0);

    EXPECT_FLOAT_EQ(field->width(), 8.0f) << "the box and the two step buttons";
    field->show_step_buttons = false;
    EXPECT_FLOAT_EQ(field->width(), 6.0f);
}

TEST_F(intcontrol_test, a_disabled_field_reads_dashes_and_tells_nobody)
{
    owner->commands.clear();
    field->set_enabled(false);
    EXPECT_EQ(field->get_text(), "---");
    field->number = 500;
    field->update();
    EXPECT_EQ(field->number, 500) << "no clamping while disabled";
    EXPECT_TRUE(owner->commands.empty());
    // Back inside the bounds before enabling, so that the text shows 40 and not a clamped 500.
    field->number = 40;
    field->set_enabled(true);
    EXPECT_EQ(field->get_text(), "N 40");
    // Nothing was told while the field was disabled, so this single command comes from enabling
    // it.
    ASSERT_EQ(owner->commands.size(), 1u);
    EXPECT_EQ(owner->commands[0].index, 3.0f);
    EXPECT_EQ(owner->commands[0].code, 2.0f);
}

TEST_F(intcontrol_test, the_number_dialog_sets_a_number_or_draws_from_a_pool)
{
    number_answers answers;
    // Declared after the answers it points to, so it is destroyed before them.
    qel_seam_filling<modal_dialogs> in_place(modal_dialogs_seam, &answers);

    answers.answer = {true, false, "42"};
    field->set_pool_text("1-3");
    pointer(qel_code_double_click, 110);
    ASSERT_EQ(answers.requests.size(), 1u);
    // This reference points into the vector of requests. The next double click appends to that
    // vector and may move its elements, so use it only before then.
    const number_entry_request& asked = answers.requests[0];
    EXPECT_EQ(asked.title, "Number Settings");
    EXPECT_EQ(asked.minimum, 0);
    EXPECT_EQ(asked.maximum, 100);
    EXPECT_EQ(asked.value, 40);
    EXPECT_TRUE(asked.pool_allowed);
    EXPECT_EQ(asked.pool_text, "1-3");
    // 42 is not a multiple of the step 5: a typed number is clamped but not put on the grid,
    // unlike a dragged one.
    EXPECT_EQ(field->get_int(), 42);
    EXPECT_EQ(field->get_pool_text(), "") << "a plain number forgets the pool";

    // Both members of the pool are 5, so the result does not depend on the draw.
    answers.answer = {true, true, "2x5"};
    pointer(qel_code_double_click, 110);
    EXPECT_EQ(field->get_int(), 5);
    EXPECT_EQ(field->get_pool_text(), "2x5");

    answers.answer = {true, false, "250 apples"};
    pointer(qel_code_double_click, 110);
    EXPECT_EQ(field->get_int(), 100);
    answers.answer = {true, false, "none"};
    // With a lower bound of 10, the 0 read from "none" can be told from its clamped result.
    field->set_bounds(10, 100, 5);
    pointer(qel_code_double_click, 110);
    EXPECT_EQ(field->get_int(), 10) << "no leading number gives 0, clamped";

    answers.answer = {false, false, "77"};
    pointer(qel_code_double_click, 110);
    EXPECT_EQ(field->get_int(), 10) << "a cancelled dialog changes nothing";
}

TEST_F(intcontrol_test, drags_delivered_by_the_registry_are_undone_and_redone)
{
    field->set_box(1, 1, 7, 2);
    field->screen_rect = qel_rect{10, 100, 130, 120};
    // The record ties the screen rectangle to the field's id, which lets the registry find the
    // field under the pointer.
    registry->add_pick_record(qel_pick_record{field->screen_rect, 0.5, field->id});
    const size_t undo_depth = global_undo_depth();

    // The registry takes y from the top of the canvas while the field counts from the bottom,
    // hence 300 - y. The move from 110 to 170 is three field heights, half the range, so 40
    // becomes 90.
    registry->dispatch_pointer_event(0, qel_code_press, 50, 300 - 110);
    registry->dispatch_pointer_event(-1, qel_code_drag, 50, 300 - 170);
    registry->dispatch_pointer_event(0, qel_code_release, 50, 300 - 170);
    EXPECT_EQ(field->get_int(), 90);
    EXPECT_EQ(field->history_size(), 2u) << "the number before the press and after the release";
    // Only growth is checked, as the number of entries one drag adds to the global list is not the
    // point here.
    EXPECT_GT(global_undo_depth(), undo_depth);

    field->undo();
    EXPECT_EQ(field->get_int(), 40);
    EXPECT_EQ(field->get_text(), "N 40");
    field->redo();
    EXPECT_EQ(field->get_int(), 90);
}

TEST_F(intcontrol_test, saving_keeps_the_button_element_without_the_number)
{
    // The button's value is separate from the integer: it is saved and loaded, and the number is
    // not.
    field->set_value(0.25f);
    TiXmlElement parent("Owner");
    field->save_xml(&parent);
    const TiXmlElement* button = parent.FirstChildElement("Button");
    ASSERT_NE(button, nullptr);
    EXPECT_NE(button->Attribute("value"), nullptr);
    EXPECT_EQ(button->Attribute("number"), nullptr);

    qel_intcontrol copy(true);
    copy.set_bounds(0, 100, 5);
    // 7 differs from the saved field's 40, so a number taken from the element would be noticed.
    copy.set_int(7);
    copy.load_xml(button, 0);
    EXPECT_FLOAT_EQ(copy.get_value(), 0.25f);
    EXPECT_EQ(copy.get_int(), 7) << "owners store the number themselves";
}

}  // namespace
