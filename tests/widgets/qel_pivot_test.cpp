// Pivots and panels without GL: group selection and drags, confinement, the canvas margin, the
// remote forwarders, the position history, XML, and panel resizing.
#include "widgets/qel_panel.h"
#include "widgets/qel_pivot.h"

#include "shell/frame_values.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>

namespace {

// Exercises pivots and panels by sending pointer events with hand-written pixel positions and
// comparing the positions and edges that result. The fixture owns a fresh registry per test;
// events sent with its helper pass through that registry, which reads the Shift state from a test
// variable. Pivot moves are pixels divided by the size of the screen rectangle, so tests give a
// widget such a rectangle before dragging it. The panel tests build on the same fixture and mostly
// skip the pointer path, placing the resizer and then sending the command the panel reacts to.
class pivot_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 400;
        canvas_height = 300;
        registry = std::make_unique<qel_widgetregistry>();
        // Reads the member at each call, so a test can press or let go of Shift between two events
        // by assigning to it.
        registry->shift_reader = [this] { return shift; };
        registry->pointer_reader = [] { return wxPoint(0, 0); };
    }
    void TearDown() override
    {
        // The selection is reached through free functions and not through the registry, so
        // replacing the registry would not empty it; a group left here could reach the next test.
        clear_pivot_selection();
        registry.reset();
    }

    // A pivot whose unit box covers 100 x 100 pixels and whose handle was drawn at that size.
    std::unique_ptr<qel_pivot> make_pivot(float x, float y, bool independent = false)
    {
        auto p = std::make_unique<qel_pivot>(independent);
        p->x = x;
        p->y = y;
        // With factors of 1 and 100 pixels per unit, a drag of 10 pixels moves the pivot by 0.1.
        p->screen_rect = qel_rect{0.0f, 0.0f, 100.0f, 100.0f};
        p->pixel_factor_x = 1.0f;
        p->pixel_factor_y = 1.0f;
        return p;
    }

    void send(qel_widget& w, int code, int x, int y)
    {
        qel_pointer_event e;
        e.canvas_width = canvas_width;
        e.canvas_height = canvas_height;
        e.x = x;
        e.y = y;
        e.code = code;
        // Taken at the moment of sending, so a test that changes the screen rectangle must do so
        // before the event it is meant for.
        e.target_rect = w.get_screen_rect();
        registry->deliver_pointer_event(&w, e);
    }

    std::unique_ptr<qel_widgetregistry> registry;
    bool shift = false;
};

TEST_F(pivot_test, shift_builds_a_group_that_drags_together_and_a_plain_press_starts_anew)
{
    auto a = make_pivot(0.1f, 0.1f);
    auto b = make_pivot(0.5f, 0.5f);
    auto c = make_pivot(0.8f, 0.8f);
    send(*a, qel_code_press, 100, 100);
    send(*a, qel_code_release, 100, 100);
    shift = true;
    send(*b, qel_code_press, 100, 100);
    // Shift matters at the press; the group holds for the drag after the key is let go.
    shift = false;
    // The pointer goes 20 pixels right and 10 up, which is +0.2 and -0.1 for both selected pivots:
    // a goes from (0.1, 0.1) to (0.3, 0).
    send(*b, qel_code_drag, 120, 90);
    EXPECT_FLOAT_EQ(a->x, 0.3f);
    // A tolerance is needed around zero, where a comparison relative to the value would reject the
    // tiny remainder of 0.1 - 0.1.
    EXPECT_NEAR(a->y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(b->x, 0.7f);
    EXPECT_FLOAT_EQ(b->y, 0.4f);
    EXPECT_FLOAT_EQ(c->x, 0.8f);
    send(*b, qel_code_release, 120, 90);

    // A press on a selected pivot keeps the group.
    send(*a, qel_code_press, 100, 100);
    EXPECT_TRUE(a->is_selected() && b->is_selected());
    send(*a, qel_code_release, 100, 100);

    // c is not in the group and Shift is up, so this press drops a and b and leaves c alone in the
    // selection.
    send(*c, qel_code_press, 100, 100);
    EXPECT_FALSE(a->is_selected());
    EXPECT_FALSE(b->is_selected());
    EXPECT_TRUE(c->is_selected());
    c.reset();
    EXPECT_TRUE(selected_pivots().empty()) << "a destroyed pivot leaves the selection";
}

TEST_F(pivot_test, confined_pivots_stay_inside_the_unit_square_and_independent_ones_move_alone)
{
    auto a = make_pivot(0.95f, 0.5f);
    a->confine = 1;
    auto free_one = make_pivot(0.95f, 0.5f);
    send(*a, qel_code_press, 100, 100);
    shift = true;
    send(*free_one, qel_code_press, 100, 100);
    // Both pivots are asked to go to 0.95 + 0.2 = 1.15. The confined one stops at 1, the other
    // goes on, so each pivot applies its own limit within a group drag.
    send(*free_one, qel_code_drag, 120, 100);
    EXPECT_FLOAT_EQ(a->x, 1.0f);
    EXPECT_FLOAT_EQ(free_one->x, 1.15f);

    auto alone = make_pivot(0.2f, 0.2f, true);
    // Shift is still held here, yet an independent pivot neither joins the group nor clears it.
    send(*alone, qel_code_press, 100, 100);
    send(*alone, qel_code_drag, 110, 100);
    EXPECT_FLOAT_EQ(alone->x, 0.3f);
    EXPECT_FALSE(alone->is_selected());
    EXPECT_FLOAT_EQ(free_one->x, 1.15f) << "the selection stays where it was";
}

TEST_F(pivot_test, moves_near_the_border_or_over_an_empty_screen_rectangle_change_nothing)
{
    auto a = make_pivot(0.5f, 0.5f);
    send(*a, qel_code_press, 100, 100);
    // Each point lies 5 pixels from one edge of the 400 x 300 canvas: left, top, right, bottom.
    const int near_border[][2] = {{5, 100}, {100, 5}, {395, 100}, {100, 295}};
    for (const auto& p : near_border) {
        send(*a, qel_code_drag, p[0], p[1]);
        EXPECT_FLOAT_EQ(a->x, 0.5f) << p[0] << "," << p[1];
        EXPECT_FLOAT_EQ(a->y, 0.5f) << p[0] << "," << p[1];
    }
    // Measured from the press at (100, 100). The ignored moves must leave no trace: counted from
    // the last of them, at y = 295, y would jump, which the check of y at the end of the test
    // would show.
    send(*a, qel_code_drag, 110, 100);
    EXPECT_FLOAT_EQ(a->x, 0.6f) << "10 pixels in from the border moves";

    // Never drawn in a picking frame: no screen size to divide by.
    a->screen_rect = qel_rect{};
    send(*a, qel_code_press, 100, 100);
    // Dividing these 50 pixels by a width of 0 would give an infinite position, so the move has to
    // be dropped.
    send(*a, qel_code_drag, 150, 150);
    EXPECT_FLOAT_EQ(a->x, 0.6f);
    EXPECT_FLOAT_EQ(a->y, 0.5f);
}

TEST_F(pivot_test, remote_children_set_the_position_less_the_offset_and_publishing_stores_it_back)
{
    auto a = make_pivot(0.0f, 0.0f);
    widget_probe listener;
    // The number given here comes back as the index of the commands the listener receives.
    a->set_listener(qel_ptr<qel_widget>(&listener), 7);
    a->x_offset = 0.1;
    a->y_offset = -0.2;
    qel_widget* xp = a->find_named_child("xposition").get();
    qel_widget* yp = a->find_named_child("yposition").get();
    ASSERT_EQ(xp, &a->xposition);
    ASSERT_EQ(yp, &a->yposition);
    // The pivot gets the child's value less its offset: 0.3 - 0.1 = 0.2, and below 1.5 - (-0.2) =
    // 1.7.
    xp->set_value(0.3f);
    yp->set_value(1.5f);
    EXPECT_FLOAT_EQ(a->x, 0.2f);
    EXPECT_FLOAT_EQ(a->y, 1.7f) << "the forwarder passes the value unclamped";
    a->x = 0.5f;
    a->y = 0.25f;
    // Drops whatever the two assignments above may have sent, so that the count below covers
    // publishing alone.
    listener.commands.clear();
    // The reverse way adds the offsets: 0.5 + 0.1 = 0.6 and 0.25 - 0.2 = 0.05. Storing them in the
    // children must not run the forwarding again, and both coordinates go out as one command.
    a->publish_position();
    EXPECT_FLOAT_EQ(xp->get_value(), 0.6f);
    EXPECT_FLOAT_EQ(yp->get_value(), 0.05f);
    EXPECT_FLOAT_EQ(a->x, 0.5f) << "publishing does not move the pivot";
    ASSERT_EQ(listener.commands.size(), 1u);
    EXPECT_EQ(listener.commands[0].index, 7.0f);
    EXPECT_EQ(listener.commands[0].code, 100.0f);
}

TEST_F(pivot_test, undo_returns_to_the_position_before_the_first_drag_and_tells_the_listener)
{
    auto a = make_pivot(0.5f, 0.5f);
    widget_probe listener;
    a->undo();
    a->redo();
    EXPECT_FLOAT_EQ(a->x, 0.5f) << "an empty history does nothing";
    send(*a, qel_code_press, 100, 100);
    send(*a, qel_code_drag, 130, 100);
    send(*a, qel_code_release, 130, 100);
    EXPECT_FLOAT_EQ(a->x, 0.8f);
    // Attached after the drag, so that the commands counted come from undo and redo.
    a->set_listener(qel_ptr<qel_widget>(&listener), 3);
    listener.commands.clear();
    a->undo();
    EXPECT_FLOAT_EQ(a->x, 0.5f);
    ASSERT_EQ(listener.commands.size(), 1u);
    EXPECT_EQ(listener.commands[0].code, 1.0f);
    a->redo();
    EXPECT_FLOAT_EQ(a->x, 0.8f);
    EXPECT_EQ(listener.commands.size(), 1u) << "redo tells nobody";
}

TEST_F(pivot_test, xml_keeps_scale_position_and_the_button_value)
{
    auto a = make_pivot(0.25f, -3.5f);
    a->scale = 2.0f;
    a->z = 0.125f;
    TiXmlElement parent("Parent");
    // Appends a new element to the parent, whereas loading takes that element itself.
    a->save_xml(&parent);
    const TiXmlElement* element = parent.FirstChildElement("Pivot");
    ASSERT_NE(element, nullptr);
    EXPECT_NE(element->FirstChildElement("Button"), nullptr);
    EXPECT_STREQ(element->Attribute("transY"), "-3.5");

    auto b = make_pivot(0.0f, 0.0f);
    b->load_xml(element, registry->new_load_base());
    EXPECT_FLOAT_EQ(b->scale, 2.0f);
    EXPECT_FLOAT_EQ(b->x, 0.25f);
    EXPECT_FLOAT_EQ(b->y, -3.5f);
    EXPECT_FLOAT_EQ(b->z, 0.125f);

    // Absent attributes keep what the pivot had.
    TiXmlElement partial("Pivot");
    partial.SetAttribute("transX", "0.75");
    // This element has no button child either; loading must accept that as well.
    b->load_xml(&partial, registry->new_load_base());
    EXPECT_FLOAT_EQ(b->x, 0.75f);
    EXPECT_FLOAT_EQ(b->y, -3.5f);
}

class panel_test : public pivot_test {
protected:
    // Drags the resizer so that its left edge goes to x, its lower edge to y.
    void drag_resizer_to(qel_panel& panel, float x, float y)
    {
        // The position must be in place before the command, because the panel reads it from the
        // resizer when the command arrives.
        panel.resizer.x = x;
        panel.resizer.y = y;
        panel.on_command(0.0f, 0.0f, 0.0f, -1.0f);
    }
};

TEST_F(panel_test, resizing_keeps_within_bounds_and_a_double_click_restores_the_remembered_size)
{
    qel_panel panel;
    panel.set_box(0.0f, 0.0f, 5.0f, 4.0f);
    panel.set_x2(5.0f);
    EXPECT_DOUBLE_EQ(panel.default_right, 5.0);
    EXPECT_DOUBLE_EQ(panel.minimum_right, 5.0);
    EXPECT_DOUBLE_EQ(panel.default_bottom, 0.0);
    EXPECT_FLOAT_EQ(panel.scrollbar.get_value(), 1.0f);
    EXPECT_FLOAT_EQ(panel.scrollbar.thumb_ratio, 0.5f);
    EXPECT_FLOAT_EQ(panel.scrollbar_width(), 0.5f) << "never drawn: a tenth of the width";
    panel.screen_rect = qel_rect{0.0f, 0.0f, 250.0f, 200.0f};
    // 250 pixels cover 5 units, so 10 pixels are 10 / 50 = 0.2 units.
    EXPECT_FLOAT_EQ(panel.scrollbar_width(), 0.2f) << "10 pixels";
    panel.screen_rect = qel_rect{};

    // Both targets lie beyond the limits: the right edge stops at 100, and the lower edge at 3,
    // one unit under the top at 4.
    drag_resizer_to(panel, 150.0f, 10.0f);
    EXPECT_FLOAT_EQ(panel.x2, 100.0f);
    EXPECT_FLOAT_EQ(panel.y1, 3.0f);
    drag_resizer_to(panel, 1.0f, -500.0f);
    EXPECT_FLOAT_EQ(panel.x2, 5.0f) << "never narrower than the remembered width";
    EXPECT_FLOAT_EQ(panel.y1, -100.0f);

    qel_pointer_event e;
    e.code = qel_code_double_click;
    // The lower edge returns from -100 to the remembered 0, and the resizer has to move with it or
    // the next drag would start from the old place.
    panel.on_pointer_event(e);
    EXPECT_FLOAT_EQ(panel.x2, 5.0f);
    EXPECT_FLOAT_EQ(panel.y1, 0.0f);
    EXPECT_FLOAT_EQ(panel.resizer.y, 0.0f);
}

TEST_F(panel_test, the_right_edge_stays_under_the_pointer_and_a_locked_width_stays)
{
    qel_panel panel;
    panel.set_box(0.0f, 0.0f, 5.0f, 4.0f);
    panel.set_x2(5.0f);
    // As drawn: the resizer s wide, its left edge at x2 - s.
    const float s = 0.5f;
    // The qualified name picks the base class version, whatever the resizer's own type does in its
    // place.
    panel.resizer.qel_widget::set_x2(s);
    panel.resizer.x = panel.x2 - s;
    const float start = panel.resizer.x;
    // Travel counts from the first position, not from the previous step. The new edge is the
    // resizer's left edge plus its width, as in 4.5 + 0.25 + 0.5 = 5.25; a travel of 0 shows that
    // the edge does not jump by s.
    for (float travel : {0.0f, 0.25f, 2.0f}) {
        drag_resizer_to(panel, start + travel, 0.0f);
        EXPECT_FLOAT_EQ(panel.x2, 5.0f + travel) << travel;
        EXPECT_FLOAT_EQ(panel.resizer.x, panel.x2 - s);
    }

    panel.width_locked = 1;
    drag_resizer_to(panel, 20.0f, 1.5f);
    // 7 is the width left by the last step of the loop, 5 + 2.
    EXPECT_FLOAT_EQ(panel.x2, 7.0f);
    EXPECT_FLOAT_EQ(panel.y1, 1.5f) << "the height still follows";
}

TEST_F(panel_test, the_resizer_tells_the_panel_of_drags_through_the_registry)
{
    qel_panel panel;
    panel.set_box(0.0f, 0.0f, 5.0f, 4.0f);
    panel.set_x2(5.0f);
    panel.resizer.qel_widget::set_x2(1.0f);
    panel.resizer.x = 4.0f;
    panel.resizer.screen_rect = qel_rect{0.0f, 0.0f, 100.0f, 100.0f};
    panel.resizer.pixel_factor_x = 1.0f;
    panel.resizer.pixel_factor_y = 1.0f;
    send(panel.resizer, qel_code_press, 100, 100);
    // 50 of 100 pixels move the resizer from 4 to 4.5; with its width of 1 the panel's edge lands
    // on 5.5. The test sets no listener, so the panel must have connected itself.
    send(panel.resizer, qel_code_drag, 150, 100);
    EXPECT_FLOAT_EQ(panel.x2, 5.5f);
    EXPECT_FALSE(panel.resizer.is_selected());
}

TEST(panel_clip_box, keeps_the_scroll_bar_strip_out_and_never_goes_negative)
{
    struct row {
        qel_rect screen;
        int x, y, width, height;
    };
    // The box starts one pixel in from the left and lower edges, and its width is the rectangle's
    // less 7: 110 - 10 - 7 = 93. The last row shows fractions being cut, not rounded (20.7 + 1
    // gives 21), and its width, 2.5 - 7, ends at 0.
    const row rows[] = {
        {{10.0f, 20.0f, 110.0f, 70.0f}, 11, 21, 93, 49},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 1, 1, 0, 0},
        {{10.5f, 20.7f, 13.0f, 20.7f}, 11, 21, 0, 0},
    };
    for (const row& r : rows) {
        const panel_scissor_box box = panel_clip_box(r.screen);
        EXPECT_EQ(box.x, r.x);
        EXPECT_EQ(box.y, r.y);
        EXPECT_EQ(box.width, r.width);
        EXPECT_EQ(box.height, r.height);
    }
}

}  // namespace
