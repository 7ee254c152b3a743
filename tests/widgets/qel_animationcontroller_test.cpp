// Animateables and the animation controller without GL: stored states, applying the curve once
// per slider change, Set Selection with its question, membership on destruction, and XML with
// animateables saved by id and by address.
#include "widgets/qel_animationcontroller.h"

#include "shell/frame_values.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/defs.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A widget whose state is one number; records every state applied to it.
class number_animateable : public qel_widget, public qel_animateable<double> {
public:
    int type_id() const override { return 0; }
    // store_state keeps what this returns, so a test sets current first and then stores.
    double capture_state() override { return current; }
    // Records the number handed over by the controller, which is the curve's value and not a
    // stored state.
    void apply_state(float t) override { applied.push_back(t); }
    // The states are left out of the XML, since the XML test looks at membership, title and curve.
    void save_states_xml(TiXmlElement*) override {}
    void load_states_xml(const TiXmlElement*) override {}

    double current = 0.0;
    std::vector<float> applied;
};

// A pivot that can be animated, as the keystone editor's pivots are.
class animated_pivot : public qel_pivot, public qel_animateable<double> {
public:
    double capture_state() override { return x; }
    void apply_state(float) override {}
    void save_states_xml(TiXmlElement*) override {}
    void load_states_xml(const TiXmlElement*) override {}
};

class answering_dialogs : public modal_dialogs {
public:
    int show_message_box(const message_box_request& request) override
    {
        questions.push_back(request.text);
        return answer;
    }
    // The default declines, so a test has to set wxID_YES before a replacement can go ahead.
    int answer = wxID_NO;
    std::vector<wxString> questions;
};

class animation_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 200;
        canvas_height = 100;
        registry = std::make_unique<qel_widgetregistry>();
    }
    void TearDown() override
    {
        // The test body's local widgets and controllers are already destroyed when this runs, so
        // the registry outlives them.
        registry.reset();
    }

    std::unique_ptr<qel_widgetregistry> registry;
};

TEST_F(animation_test, store_state_grows_the_state_list)
{
    number_animateable a;
    a.current = 3.0;
    // Storing at index 2 in an empty list makes three entries, with the skipped ones at 0.0.
    a.store_state(2);
    EXPECT_EQ(a.states, (std::vector<double>{0.0, 0.0, 3.0}));
    a.current = 5.0;
    // A lower index is overwritten in place and the list does not shrink.
    a.store_state(0);
    EXPECT_EQ(a.states, (std::vector<double>{5.0, 0.0, 3.0}));
    a.clear_states();
    EXPECT_TRUE(a.states.empty());
}

TEST_F(animation_test, slider_changes_are_applied_once_through_the_curve)
{
    qel_animationcontroller controller;
    controller.curve.set_points({{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}}, 0);
    number_animateable a;
    number_animateable b;
    controller.add_animateable(&a);
    controller.add_animateable(&b);

    controller.tick();  // the first tick always applies
    ASSERT_EQ(a.applied.size(), 1u);

    controller.slider.set_value(0.2f);
    controller.tick();
    controller.slider.set_value(0.7f);
    controller.tick();
    controller.tick();
    controller.tick();
    // Taken from the curve itself, so the check does not depend on how the curve runs between its
    // points.
    const float expected = float(controller.curve.evaluate(0.7f));
    // One from the first tick, one for 0.2 and one for 0.7. The last two ticks find the slider
    // unchanged and add nothing.
    EXPECT_EQ(a.applied.size(), 3u);
    EXPECT_FLOAT_EQ(a.applied.back(), expected);
    EXPECT_EQ(b.applied, a.applied);

    // The state buttons store the first and second state on release.
    a.current = 1.5;
    // The last argument tells a release (1) from a press (0). The second button stores at index 1,
    // so the empty list becomes {0.0, 1.5}.
    controller.on_command(qel_animationcontroller::state2_index, 0, 0, 1);
    EXPECT_EQ(a.states, (std::vector<double>{0.0, 1.5}));
    controller.on_command(qel_animationcontroller::state1_index, 0, 0, 0);  // a press stores nothing
    EXPECT_EQ(a.states, (std::vector<double>{0.0, 1.5}));
}

TEST_F(animation_test, membership_ends_with_either_side)
{
    // Held by pointer so that it can be destroyed while the controller lives, whereas b outlives
    // the controller. The two orders of destruction are both covered.
    auto a = std::make_unique<number_animateable>();
    number_animateable b;
    {
        qel_animationcontroller controller;
        controller.add_animateable(a.get());
        controller.add_animateable(&b);
        a.reset();
        // The destroyed object has to leave the set by itself, or the controller would keep a
        // dangling pointer.
        EXPECT_EQ(controller.get_animateables().size(), 1u);
    }
    // The controller's end clears the back pointer in b, which would otherwise refer to a dead
    // object.
    EXPECT_EQ(b.controller, nullptr);
}

TEST_F(animation_test, set_selection_asks_before_replacing)
{
    answering_dialogs dialogs;
    qel_seam_filling<modal_dialogs> replacement(modal_dialogs_seam, &dialogs);
    number_animateable a;
    number_animateable b;
    // Stands for the keystone editor's selection and reports the one animateable it was given,
    // here b.
    struct selecting_b : qel_keystone_selection {
        qel_animateablebase* selected;
        explicit selecting_b(qel_animateablebase* b) : selected(b) {}
        std::vector<qel_animateablebase*> selected_animateables() override { return {selected}; }
    } keystone(&b);
    qel_seam_filling<qel_keystone_selection> selection(keystone_selection_seam, &keystone);

    qel_animationcontroller controller;
    controller.set_selection();  // empty set: no question
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(controller.get_animateables().count(&b), 1u);

    controller.add_animateable(&a);
    // A stored state on a makes it visible whether the set was kept or cleared.
    a.store_state(0);
    dialogs.answer = wxID_NO;
    // Goes through the button's release, while the other calls use set_selection directly. Both
    // routes ask the question.
    controller.on_command(qel_animationcontroller::set_selection_index, 0, 0, 1);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0], "Animation set not empty, do you want to change?");
    EXPECT_EQ(controller.get_animateables().size(), 2u);
    EXPECT_EQ(a.states.size(), 1u);

    dialogs.answer = wxID_YES;
    controller.set_selection();
    // After Yes the stored states are gone. The count is still 2, as b was already a member and is
    // not added twice.
    EXPECT_TRUE(a.states.empty());
    EXPECT_EQ(controller.get_animateables().size(), 2u);
}

TEST_F(animation_test, show_selects_exactly_the_held_pivots)
{
    animated_pivot held_one;
    animated_pivot held_two;
    animated_pivot elsewhere;
    number_animateable not_a_pivot;
    qel_animationcontroller controller;
    controller.add_animateable(&held_one);
    controller.add_animateable(&held_two);
    controller.add_animateable(&not_a_pivot);
    // Selected beforehand and not held by the controller, so Show must also drop pivots from the
    // selection, not just add its own.
    elsewhere.select();

    controller.on_command(qel_animationcontroller::show_index, 0, 0, 1);
    std::vector<qel_pivot*> selected = selected_pivots();
    // Both lists are sorted by address because the order of the selection is not part of the
    // check.
    std::sort(selected.begin(), selected.end());
    std::vector<qel_pivot*> expected = {&held_one, &held_two};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(selected, expected);
    // The selection is reached through free functions and not through the controller, so it is
    // emptied here while the pivots still exist.
    clear_pivot_selection();
}

TEST_F(animation_test, xml_finds_animateables_by_id_and_by_address)
{
    number_animateable by_id;
    number_animateable by_address;
    by_address.set_address("/qel/test_animateable");
    TiXmlElement parent("Parent");
    {
        // The saving controller ends with this block, which releases both objects before another
        // controller loads them.
        qel_animationcontroller controller;
        controller.title.set_text("Sweep");
        controller.curve.set_points({{0.0, 1.0}, {1.0, 0.0}}, 0);
        controller.add_animateable(&by_id);
        controller.add_animateable(&by_address);
        controller.save_xml(&parent);
    }
    const TiXmlElement* saved = parent.FirstChildElement("AnimationController");
    ASSERT_TRUE(saved);
    EXPECT_STREQ(saved->Attribute("animationtitle"), "Sweep");
    ASSERT_TRUE(saved->FirstChildElement("SplineCurve"));

    // A new loading pass knows the saved id of the first object; the second is found by address.
    const int64_t base = registry->new_load_base();
    // Only by_id is registered under this base, so by_address can be found through nothing but its
    // address.
    registry->register_loaded_widget(base, by_id.id, &by_id);
    TiXmlElement junk("AnimateableRef");
    // The id is not a whole number. The reference must be skipped, neither stopping the load nor
    // matching a widget by its leading digits.
    junk.SetAttribute("id", "12ab");
    // The cast is allowed because parent is not a const object. InsertEndChild adds a copy, so the
    // local element may go out of scope.
    const_cast<TiXmlElement*>(saved)->InsertEndChild(junk);

    qel_animationcontroller loaded;
    loaded.load_xml(&parent, base);
    EXPECT_EQ(loaded.title.get_text(), "Sweep");
    // Two members from three references: the malformed one adds nothing.
    EXPECT_EQ(loaded.get_animateables().size(), 2u);
    EXPECT_EQ(loaded.get_animateables().count(&by_id), 1u);
    EXPECT_EQ(loaded.get_animateables().count(&by_address), 1u);
    // The curve falls from 1 to 0 as it was saved. A tolerance is used because the points have
    // passed through text.
    EXPECT_NEAR(loaded.curve.evaluate(0.0), 1.0, 1e-6);
    EXPECT_NEAR(loaded.curve.evaluate(1.0), 0.0, 1e-6);
}

}  // namespace
