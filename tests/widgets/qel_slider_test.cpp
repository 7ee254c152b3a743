// Sliders and scroll bars without GL: pointer fractions, hover boxes, pointer handling through the
// registry, the scroll bar's thumb mapping and wheel target, undo, XML, layer chaining and the
// extended slider's layout.
#include "widgets/qel_slider.h"

#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "shell/frame_values.h"
#include "shell/singleton.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/global_undo.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/event.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Builds an event that goes straight to a widget, past the registry. The coordinates are cut to
// whole numbers, so a fraction of a pixel passed in is lost; y counts from the bottom of the
// canvas.
qel_pointer_event event_at(float x, float y, const qel_rect& rect, int code = qel_code_press)
{
    qel_pointer_event e;
    e.x = static_cast<int32_t>(x);
    e.y = static_cast<int32_t>(y);
    e.target_rect = rect;
    e.code = code;
    return e;
}

class slider_test : public ::testing::Test {
protected:
    // The canvas size is global and has to be set before any pointer call, since pointer() turns y
    // over with it. The shift key is read from the fixture's flag in place of the keyboard; the
    // reader captures this, so the registry must not outlive the fixture.
    void SetUp() override
    {
        canvas_width = 400;
        canvas_height = 200;
        registry = std::make_unique<qel_widgetregistry>();
        registry->shift_reader = [this] { return shift; };
    }
    void TearDown() override { registry.reset(); }

    // The widget and its pick record get the same rectangle, so the place where the registry finds
    // the widget agrees with the one the widget knows. Tests keep the rectangles apart, so a point
    // hits one widget at most.
    void place(qel_widget& w, float x1, float y1, float x2, float y2)
    {
        w.screen_rect = qel_rect{x1, y1, x2, y2};
        registry->add_pick_record(qel_pick_record{w.screen_rect, 0.5, w.id});
    }
    // The canvas's mouse handler, with y from the bottom.
    void pointer(int code, int x, int y_from_bottom)
    {
        // Hover and drag carry button -1, the other codes button 0. The canvas counts y from the
        // top: with a height of 200, y 20 from the bottom is passed as 180.
        registry->dispatch_pointer_event(code == qel_code_hover || code == qel_code_drag ? -1 : 0, code, x,
                                         canvas_height - y_from_bottom);
    }
    // One press, a single move and the release at the point the move reached, all at the same
    // height. The press alone already acts on the widget at x_from.
    void drag(int x_from, int x_to, int y)
    {
        pointer(qel_code_press, x_from, y);
        pointer(qel_code_drag, x_to, y);
        pointer(qel_code_release, x_to, y);
    }

    std::unique_ptr<qel_widgetregistry> registry;
    bool shift = false;
};

TEST(pointer_fraction, follows_the_longer_side_clamps_rounds_down_and_survives_empty_rectangles)
{
    // The last two rows have no extent on either axis. For the point (60, 60) against 50, a plain
    // division would be 10 / 0, which clamping would turn into 1; the answer must be 0.
    struct row {
        qel_rect rect;
        float x, y;
        float expected;
    };
    const row rows[] = {
        {{0, 0, 1000, 10}, 1200, 5, 1.0f},        // beyond the right end of a wide slider
        {{0, 0, 100000, 10}, 12399, 5, 0.123f},   // 0.12399 rounds down
        {{100, 0, 0, 10}, 25, 5, 0.25f},          // corners in the other order
        {{0, 0, 10, 200}, 5, 50, 0.25f},          // tall: along y from the bottom
        {{0, 0, 10, 200}, 5, -20, 0.0f},
        {{50, 50, 50, 50}, 60, 60, 0.0f},         // no extent at all
        {{0, 50, 0, 50}, 0, 60, 0.0f},
    };
    for (const row& r : rows) {
        const float f = pointer_fraction(event_at(r.x, r.y, r.rect));
        EXPECT_FLOAT_EQ(f, r.expected) << r.x << "," << r.y;
        EXPECT_FALSE(std::isnan(f));
    }
}

TEST_F(slider_test, hover_box_grows_and_shrinks_and_only_a_highlighted_slider_follows_the_pointer)
{
    qel_slider s;
    EXPECT_EQ(s.type_id(), 3);
    EXPECT_FLOAT_EQ(s.get_value(), 0.5f);
    // Highlighted means that the current box equals the hover box. A new slider's boxes differ, so
    // it ignores the pointer until it is hovered.
    EXPECT_FALSE(s.is_highlighted());  // box 0,0,1,1 against the hover box 0,-2,1,4
    s.on_pointer_event(event_at(10, 50, {0, 0, 10, 100}, qel_code_press));
    EXPECT_FLOAT_EQ(s.get_value(), 0.5f);

    s.mark_hovered();
    EXPECT_TRUE(s.is_highlighted());
    EXPECT_EQ(s.get_box(), (qel_slider_box{0, -2, 1, 4}));
    EXPECT_EQ(s.get_rest_box(), (qel_slider_box{0, 0, 1, 1}));
    // The rectangle is taller than wide, so y counts: 30 / 100 = 0.3. The x of 5 plays no part.
    s.on_pointer_event(event_at(5, 30, {0, 0, 10, 100}, qel_code_drag));
    EXPECT_FLOAT_EQ(s.get_value(), 0.3f);
    s.on_pointer_event(event_at(0, 0, {}, qel_code_press_elsewhere));
    EXPECT_EQ(s.get_box(), (qel_slider_box{0, 0, 1, 1}));

    // Laid out through set_box, set_x2 and set_y2: one size, always highlighted.
    s.set_box(1, 1, 2, 5);
    s.set_x2(3);
    s.set_y2(6);
    EXPECT_EQ(s.get_hover_box(), (qel_slider_box{1, 1, 3, 6}));
    EXPECT_EQ(s.get_rest_box(), s.get_hover_box());
    EXPECT_TRUE(s.is_highlighted());

    // A double click resets to the default value.
    s.set_default_value(0.25f);
    s.on_pointer_event(event_at(0, 0, {}, qel_code_double_click));
    EXPECT_FLOAT_EQ(s.get_value(), 0.25f);
}

TEST_F(slider_test, listener_hears_of_events_and_of_values_and_get_value_spans_loval_to_hival)
{
    // Declared before the slider, so the slider that refers to it is destroyed first.
    widget_probe listener;
    qel_slider s;
    // Makes the slider highlighted for good; without it the press further down would be ignored.
    s.set_box(0, 0, 1, 1);
    s.loval = 2.0f;
    s.hival = 4.0f;
    s.set_listener(qel_ptr<qel_widget>(&listener), 9);
    s.set_value(0.25f);
    // The stored value stays a fraction and get_value spreads it: 2 + 0.25 x (4 - 2) = 2.5.
    EXPECT_FLOAT_EQ(s.get_value(), 2.5f);
    ASSERT_EQ(listener.commands.size(), 1u);
    // Setting the value sends code 4 with 0 in the value field, so a listener has to ask the
    // slider itself for the new value.
    EXPECT_EQ(listener.commands[0].code, 4.0f);
    EXPECT_EQ(listener.commands[0].value, 0.0f);
    s.on_pointer_event(event_at(75, 5, {0, 0, 100, 10}, qel_code_press));
    // The event first (with the value before), then the value set.
    ASSERT_EQ(listener.commands.size(), 3u);
    // The index is the 9 given to set_listener. A listener that acts on this first command still
    // sees the old 2.5; the press at 75 of 100 shows only with the second one, as 2 + 0.75 x 2 =
    // 3.5.
    EXPECT_EQ(listener.commands[1].index, 9.0f);
    EXPECT_FLOAT_EQ(listener.commands[1].value, 2.5f);
    EXPECT_EQ(listener.commands[1].code, 0.0f);
    EXPECT_EQ(listener.commands[2].code, 4.0f);
    EXPECT_FLOAT_EQ(s.get_value(), 3.5f);
}

TEST_F(slider_test, shift_drag_onto_another_slider_routes_once_and_only_with_shift)
{
    qel_slider a;
    qel_slider b;
    qel_scrollbar c;
    // The boxes are set so that both sliders are highlighted and take the pointer without a hover
    // first.
    a.set_box(0, 0, 1, 1);
    b.set_box(0, 0, 1, 1);
    place(a, 10, 10, 110, 30);
    place(b, 200, 10, 300, 30);
    place(c, 320, 10, 390, 30);

    // The press at x 50 lies in a, the release at 250 in b. Without shift this is an ordinary drag
    // and makes no route.
    drag(50, 250, 20);
    EXPECT_EQ(a.outgoing_route_count(), 0u);
    shift = true;
    drag(50, 250, 20);
    EXPECT_EQ(a.outgoing_route_count(), 1u);
    EXPECT_EQ(b.incoming_route_count(), 1u);
    // The same drag again finds the route in place and does not add a second one.
    drag(50, 250, 20);
    EXPECT_EQ(a.outgoing_route_count(), 1u);
    // Scroll bars are route targets as well.
    drag(50, 350, 20);
    EXPECT_EQ(a.outgoing_route_count(), 2u);
    EXPECT_EQ(c.incoming_route_count(), 1u);
}

TEST_F(slider_test, the_first_change_can_be_undone_and_an_empty_history_steps_nowhere)
{
    qel_slider s;
    s.set_box(0, 0, 1, 1);
    s.set_range(0.0, 10.0);
    // Stepping through an empty history in either direction must leave the value alone and not
    // read an entry that does not exist.
    s.redo();
    s.undo();
    EXPECT_FLOAT_EQ(s.get_value(), 0.5f);
    place(s, 0, 0, 100, 20);

    // The press alone already sets 0.8 and the move 0.9, but neither is the value to go back to.
    drag(80, 90, 10);
    EXPECT_FLOAT_EQ(s.get_value(), 0.9f);
    ASSERT_EQ(s.history_size(), 2u);
    // The first change records the value from before the press as well as the end. Entries are
    // kept in the units of set_range, so the starting 0.5 appears as 5.0, while get_value still
    // answers with the fraction.
    EXPECT_DOUBLE_EQ(s.history_entry(1), 5.0);
    s.undo();
    EXPECT_FLOAT_EQ(s.get_value(), 0.5f);
    s.redo();
    EXPECT_NEAR(s.get_value(), 0.9f, 1e-6);

    // A second drag records only its end.
    drag(20, 30, 10);
    EXPECT_EQ(s.history_size(), 3u);
    s.undo();
    EXPECT_NEAR(s.get_value(), 0.9f, 1e-6);

    // Scroll bars keep no history.
    qel_scrollbar bar;
    place(bar, 0, 50, 100, 70);
    drag(10, 40, 60);
    EXPECT_TRUE(bar.history_empty());
}

TEST_F(slider_test, scroll_bar_page_ratio_and_thumb_mapping_apply_to_the_pointer_only)
{
    qel_scrollbar bar;
    EXPECT_EQ(bar.type_id(), 22);
    struct row {
        int visible, total;
        float ratio;
    };
    // The order of the rows matters. 5 / 100 is raised to the least ratio 0.1, 30 / 20 is held at
    // 1, and a total of 0 counts as all visible. The negative total is ignored, so the last row
    // still finds the 0.25 and the amounts 1 and 4 of the row before it.
    const row rows[] = {{5, 100, 0.1f}, {30, 20, 1.0f}, {3, 0, 1.0f}, {1, 4, 0.25f}, {3, -1, 0.25f}};
    for (const row& r : rows) {
        bar.set_page_ratio(r.visible, r.total);
        EXPECT_FLOAT_EQ(bar.thumb_ratio, r.ratio) << r.visible << "/" << r.total;
    }
    EXPECT_EQ(bar.visible_amount, 1.0f);
    EXPECT_EQ(bar.total_amount, 4.0f);

    bar.set_page_ratio(1, 2);
    // With half of the content visible, the pointer's way past the anchor counts double: 0.6 is
    // 0.2 beyond the anchor 0.4, and the value lands 0.4 beyond it, at 0.8.
    bar.press_anchor = 0.4f;
    bar.set_pointer_value(0.6f);
    EXPECT_FLOAT_EQ(bar.get_value(), 0.8f);
    bar.set_pointer_value(1.0f);
    EXPECT_FLOAT_EQ(bar.get_value(), 1.0f);
    // Owners and documents set the value as given.
    bar.set_value(0.6f);
    EXPECT_FLOAT_EQ(bar.get_value(), 0.6f);
    TiXmlElement parent("Parent");
    bar.save_xml(&parent);
    // Set to 0 before loading, so the 0.6 afterwards can only come from the document.
    bar.set_value(0.0f);
    bar.load_xml(parent.FirstChildElement("Slider"), 0);
    EXPECT_FLOAT_EQ(bar.get_value(), 0.6f);

    // A drag: the press keeps the anchor, the move runs through the animator on the next tick.
    bar.horizontal = 1;
    place(bar, 0, 0, 100, 10);
    // The frame time is fixed by hand, so the animator sees the same time at the press, the move
    // and the tick.
    frame_time = 1000;
    pointer(qel_code_press, 40, 5);
    EXPECT_FLOAT_EQ(bar.press_anchor, 0.4f);
    pointer(qel_code_drag, 60, 5);
    // Still the value from before the drag; the new 0.8 shows only after the tick.
    EXPECT_FLOAT_EQ(bar.get_value(), 0.6f);
    bar.tick();
    EXPECT_FLOAT_EQ(bar.get_value(), 0.8f);
    pointer(qel_code_release, 60, 5);
}

TEST_F(slider_test, the_wheel_steps_only_the_wheel_target)
{
    // Held by pointer so that it can be destroyed in the middle of the test, while the other
    // scroll bar lives on.
    auto bar = std::make_unique<qel_scrollbar>();
    qel_scrollbar other;
    // Each of the two scroll bars holds a reference to the wheel distributor.
    EXPECT_EQ(Singleton<qel_eventdistributor<wxMouseEvent>>::reference_count(), 2);
    bar->set_page_ratio(1, 2);
    bar->press_anchor = 0.0f;
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    // get_instance takes a reference and release_instance gives it back, so the counts checked in
    // this test are those of the scroll bars alone.
    const auto distribute = [&](int rotation) {
        wheel.m_wheelRotation = rotation;
        Singleton<qel_eventdistributor<wxMouseEvent>>::get_instance()->distribute(wheel);
        Singleton<qel_eventdistributor<wxMouseEvent>>::release_instance();
    };

    // No scroll bar is the wheel target yet, so the wheel has no effect on either.
    bar->set_value(0.95f);
    distribute(120);
    EXPECT_FLOAT_EQ(bar->get_value(), 0.95f);

    // Passing over it makes it the target; the step is not put through the thumb mapping.
    bar->on_pointer_event(event_at(0, 0, {}, qel_code_hover));
    EXPECT_EQ(get_wheel_target(), bar.get());
    distribute(120);
    // One notch of 120 is a step of 0.1, and 0.95 + 0.1 is held at 1. The notch back starts from 1
    // and gives 0.9, and a rotation of 0 moves nothing.
    EXPECT_FLOAT_EQ(bar->get_value(), 1.0f);
    distribute(-120);
    EXPECT_FLOAT_EQ(bar->get_value(), 0.9f);
    distribute(0);
    EXPECT_FLOAT_EQ(bar->get_value(), 0.9f);
    EXPECT_FLOAT_EQ(other.get_value(), 0.5f);

    // A press on another widget ends it, for the target only.
    other.on_pointer_event(event_at(0, 0, {}, qel_code_press_elsewhere));
    EXPECT_EQ(get_wheel_target(), bar.get());
    bar->on_pointer_event(event_at(0, 0, {}, qel_code_press_elsewhere));
    EXPECT_EQ(get_wheel_target(), nullptr);

    // A release makes it the target; destroying any scroll bar clears it.
    bar->on_pointer_event(event_at(0, 0, {}, qel_code_release));
    EXPECT_EQ(get_wheel_target(), bar.get());
    bar.reset();
    EXPECT_EQ(get_wheel_target(), nullptr);
    // The destroyed scroll bar has given its reference back, so the event sent next no longer
    // reaches it. The other one still hears it but is not the target, and stays where it was.
    EXPECT_EQ(Singleton<qel_eventdistributor<wxMouseEvent>>::reference_count(), 1);
    distribute(120);
    EXPECT_FLOAT_EQ(other.get_value(), 0.5f);
}

TEST_F(slider_test, xml_writes_loval_and_hival_only_when_not_default_and_reads_them_back)
{
    TiXmlElement parent("Parent");
    qel_slider plain;
    plain.set_value(0.75f);
    plain.save_xml(&parent);
    const TiXmlElement* e = parent.FirstChildElement("Slider");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Attribute("loval"), nullptr);
    EXPECT_EQ(e->Attribute("hival"), nullptr);
    // The value is written as the plain fraction.
    EXPECT_STREQ(e->Attribute("value"), "0.75");
    EXPECT_NE(e->FirstChildElement("InnerWidget"), nullptr);

    qel_slider ranged;
    ranged.loval = 2.0f;
    ranged.hival = 4.0f;
    ranged.set_value(0.25f);
    ranged.set_box(1, 2, 3, 4);
    TiXmlElement second("Parent");
    ranged.save_xml(&second);
    const TiXmlElement* r = second.FirstChildElement("Slider");
    EXPECT_NE(r->Attribute("loval"), nullptr);
    EXPECT_NE(r->Attribute("hival"), nullptr);

    qel_slider loaded;
    loaded.load_xml(r, 0);
    // The fraction 0.25 and both ends of the range have to come back together to give 2 + 0.25 x 2
    // = 2.5. The box is read back as well.
    EXPECT_FLOAT_EQ(loaded.get_value(), 2.5f);
    EXPECT_EQ(loaded.get_box(), (qel_slider_box{1, 2, 3, 4}));
    // A null element must leave the slider as it is, since a document need not contain one.
    loaded.load_xml(nullptr, 0);
    EXPECT_FLOAT_EQ(loaded.get_value(), 2.5f);
}

TEST_F(slider_test, layer_sliders_chain_through_their_track_once)
{
    qel_track track;
    qel_layer layer;
    qel_layerslider first;
    qel_layerslider second;
    // Giving a layer as the listener also sets the slider's layer, which is what the chain is
    // later called with.
    first.set_listener(qel_ptr<qel_widget>(&layer), 2);
    EXPECT_EQ(first.layer.get(), &layer);
    int calls = 0;
    struct checking_chain : qel_layer_chain {
        std::function<void(qel_track*, qel_widget*, qel_layerslider*)> check;
        void chain_layer_change(qel_track* t, qel_widget* l, qel_layerslider* s) override { check(t, l, s); }
    } chain;
    // Sets the second slider from inside the call, as a real chain would. The second slider is on
    // the same track, so calls staying at 1 shows that this does not start another chain.
    chain.check = [&](qel_track* t, qel_widget* l, qel_layerslider* s) {
        ++calls;
        EXPECT_EQ(t, &track);
        EXPECT_EQ(l, &layer);
        EXPECT_EQ(s, &first);
        second.set_value(first.value);
    };
    // Declared after the chain, so the seam is emptied before the chain object is destroyed.
    qel_seam_filling<qel_layer_chain> chain_in_seam(layer_chain_seam, &chain);
    first.set_value(0.3f);
    EXPECT_EQ(calls, 0);  // no owning track yet
    first.set_owning_track(qel_ptr<qel_track>(&track));
    second.set_owning_track(qel_ptr<qel_track>(&track));
    first.set_value(0.7f);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(second.get_value(), 0.7f);
    // The guard must be down again after the call, or later changes to a layer slider could not
    // chain.
    EXPECT_FALSE(layer_chaining_guard);
}

TEST_F(slider_test, extended_slider_lays_out_its_three_parts_and_keeps_them_on_loading)
{
    qel_slider_ext s;
    EXPECT_TRUE(s.horizontal);
    EXPECT_EQ(s.get_spinctrl().get_target().get(), &s);
    EXPECT_FLOAT_EQ(s.width(), 20.0f);
    struct row {
        float w;
        float label, slider, spin;
    };
    // The width is shared out as 0.4 for the label, 0.35 for the slider and 0.25 for the spin
    // control: 40 gives 16, 14 and 10. Below 10 the parts stop shrinking, so 4 lays out just like
    // 10.
    const row rows[] = {{4, 4, 3.5f, 2.5f}, {10, 4, 3.5f, 2.5f}, {40, 16, 14, 10}};
    for (const row& r : rows) {
        s.set_x2(r.w);
        EXPECT_FLOAT_EQ(s.label_width(), r.label) << r.w;
        // The slider's own x1 and x2 span only its middle part; width() is the sum of all three.
        EXPECT_FLOAT_EQ(s.x2 - s.x1, r.slider) << r.w;
        EXPECT_FLOAT_EQ(s.spin.width(), r.spin) << r.w;
        EXPECT_FLOAT_EQ(s.width(), r.label + r.slider + r.spin) << r.w;
        EXPECT_TRUE(s.is_highlighted());
    }
    s.set_y2(2);
    EXPECT_EQ(s.spin.y2, 2.0f);

    // Neither end may pass the other: a minimum of 6 is held at the maximum 5, and a maximum of 0
    // at the minimum 1. Raising both ends therefore has to begin with the maximum.
    s.set_maximum(5);
    s.set_minimum(6);
    EXPECT_EQ(s.get_minimum(), 5.0f);
    s.set_minimum(1);
    s.set_maximum(0);
    EXPECT_EQ(s.get_maximum(), 1.0f);
    s.set_maximum(3);
    EXPECT_EQ(s.get_maximum(), 3.0f);

    qel_slider other;
    // A box unlike the extended slider's own, so taking it over from the document would show.
    // Loading reads the value but must keep the layout, which the label and the spin control
    // depend on.
    other.set_box(7, 7, 9, 9);
    other.set_value(0.2f);
    TiXmlElement parent("Parent");
    other.save_xml(&parent);
    const qel_slider_box before = s.get_box();
    s.load_xml(parent.FirstChildElement("Slider"), 0);
    EXPECT_EQ(s.get_box(), before);
    EXPECT_NEAR(s.value, 0.2, 1e-6);
}

}  // namespace
