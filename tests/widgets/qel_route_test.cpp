// Routes between widgets: formulas, the per-frame step, making routes by Shift-drag, the handle's
// buttons and pointer handling, and the expression editor (answered through the dialog seam).
// No GL: the source's tick is called directly, as the registry's frame would.
#include "widgets/qel_route.h"

#include "control/qel_iobase.h"
#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iowii.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A device answering a few key pairs, -33 for all others.
template <class Device>
class fake_device : public Device {
public:
    // Overrides the device's own reading, so formulas can be checked against known numbers with no
    // hardware attached.
    double get_value(int a, int b) override
    {
        const auto found = values.find({a, b});
        return found == values.end() ? -33.0 : found->second;
    }
    std::map<std::pair<int, int>, double> values;
};

// Gives each route test a new registry, a fixed canvas and a fixed clock. Tests build widgets with
// add(), connect them and call tick() on the source, which evaluates its routes and writes to the
// targets.
class route_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 850;
        canvas_height = 500;
        // Formulas see this as millis, so it must be set before the tick that is to use it.
        frame_time = 1000;
        registry = std::make_unique<qel_widgetregistry>();
        registry->shift_reader = [this] { return shift; };
    }
    void TearDown() override
    {
        // Widgets go while the registry still exists, since a dying widget detaches its routes and
        // queues them for deletion.
        widgets.clear();
        registry.reset();
    }

    // The fixture owns the widget. Each is allocated by itself, so references handed out earlier
    // stay valid when the vector grows.
    widget_probe& add(int type = 3)
    {
        widgets.push_back(std::make_unique<widget_probe>(type));
        return *widgets.back();
    }

    qel_route& route_of(qel_widget& source, int i = 0)
    {
        qel_route* route = source.get_outgoing_route(i).get();
        // Throwing ends the test here with a failure; going on would dereference null.
        if (!route) {
            throw "no route";
        }
        return *route;
    }

    temp_folder folder{"orvella_route"};
    bool shift = false;
    std::unique_ptr<qel_widgetregistry> registry;
    std::vector<std::unique_ptr<widget_probe>> widgets;
};

// Answers the expression editor as the test says and keeps what was asked.
class scripted_editor : public modal_dialogs {
public:
    expression_answer edit_expression(const expression_request& request) override
    {
        requests.push_back(request);
        return answer;
    }
    // As constructed it stands for a cancelled dialog; a test must set confirmed to have the
    // formula taken.
    expression_answer answer;
    std::vector<expression_request> requests;
};

TEST_F(route_test, formulas_give_their_values_on_the_next_frame)
{
    io_route_devices devices;
    const qel_seam_filling<qel_route_devices> filling(route_devices_seam, &devices);
    // The fakes are not handed to anything: constructing one is enough for the formula functions
    // to find it, so they must live until the last row has run.
    fake_device<qel_iomidi> midi;
    midi.values[{1, 64}] = 0.25;
    fake_device<qel_iokeyboard> keyboard;
    keyboard.values[{2, 3}] = 0.5;
    fake_device<qel_iowii> wii;
    wii.values[{1, 2}] = 0.75;
    fake_device<qel_iodmx> dmx;
    dmx.values[{0, 5}] = 0.125;

    // Results are held to 0..1: 1.4 becomes 1, -1.3 becomes 0, and the undefined 0 / 0 gives 0.
    // Controller arguments are cut to whole numbers, so midi(1.9, 64.7) reads {1, 64}, and dmx(5)
    // reads {0, 5}. An unknown key answers -33, which turns into 0 before the rest is computed:
    // dmx(6) + x is 0.5, where -33 + 0.5 would have been clamped to 0.
    const struct {
        const char* formula;
        float x;
        float target;
    } rows[] = {
        {"1.0 * x", 0.3f, 0.3f},
        {"x // a note on the formula", 0.4f, 0.4f},
        {"1 - x // inverted // twice", 0.25f, 0.75f},
        {"2 * x", 0.7f, 1.0f},
        {"x - 2", 0.7f, 0.0f},
        {"0 / 0", 0.7f, 0.0f},
        {"clamp(x, 0.2, 0.6)", 0.9f, 0.6f},
        {"clamp(x, 0.2, 0.6)", 0.1f, 0.2f},
        {"clamp(x, 0.2, 0.6)", 0.4f, 0.4f},
        {"mod(x * 10, 3) / 10", 0.5f, 0.2f},
        {"ceil(x * 4) / 4", 0.3f, 0.5f},
        {"x > 0.5 ? 1 : 0", 0.6f, 1.0f},
        {"millis / 4000", 0.0f, 0.25f},
        {"midi(1, 64)", 0.0f, 0.25f},
        {"midi(1.9, 64.7)", 0.0f, 0.25f},
        {"midi(1, 65)", 0.0f, 0.0f},
        {"keyboard(2, 3)", 0.0f, 0.5f},
        {"wii(1, 2)", 0.0f, 0.75f},
        {"dmx(5)", 0.0f, 0.125f},
        {"dmx(6) + x", 0.5f, 0.5f},
    };
    widget_probe& a = add();
    widget_probe& b = add();
    a.connect_route(qel_ptr<qel_widget>(&b));
    qel_route& route = route_of(a);
    for (const auto& row : rows) {
        route.set_function(row.formula);
        // No row expects 0.123, so a tick that failed to write the target would show.
        b.set_value(0.123f);
        a.set_value(row.x);
        a.tick();
        EXPECT_NEAR(b.get_value(), row.target, 1e-6) << row.formula;
    }
}

TEST_F(route_test, controller_functions_give_0_without_their_device)
{
    widget_probe& a = add();
    widget_probe& b = add();
    a.connect_route(qel_ptr<qel_widget>(&b));
    qel_route& route = route_of(a);
    // The added 0.5 tells a call that yields 0 from one that yields a negative number, since the
    // latter would be clamped to 0 in the target.
    for (const char* formula : {"midi(1, 64) + 0.5", "keyboard(1, 1) + 0.5", "wii(1, 1) + 0.5", "dmx(1) + 0.5"}) {
        route.set_function(formula);
        a.tick();
        EXPECT_FLOAT_EQ(b.get_value(), 0.5f) << formula;
    }
}

TEST_F(route_test, delta_sums_the_increases_seen_before_each_frame)
{
    widget_probe& a = add();
    widget_probe& b = add();
    a.connect_route(qel_ptr<qel_widget>(&b));
    qel_route& route = route_of(a);
    route.set_function("delta");
    // The rise of 0.5 in frame 1 reaches the target in frame 2, because the formula runs before
    // delta is updated. The fall to 0.3 adds nothing. The rise of 0.3 in frame 3 would be seen one
    // frame later, and the total is then 0.8.
    const float sources[] = {0.0f, 0.5f, 0.3f, 0.6f};
    const float targets[] = {0.0f, 0.0f, 0.5f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        a.set_value(sources[i]);
        a.tick();
        EXPECT_NEAR(b.get_value(), targets[i], 1e-6) << "frame " << i;
    }
    EXPECT_NEAR(route.delta, 0.8, 1e-6);
}

TEST_F(route_test, a_paused_route_follows_its_source_but_leaves_the_target)
{
    widget_probe& a = add();
    widget_probe& b = add();
    a.connect_route(qel_ptr<qel_widget>(&b));
    qel_route& route = route_of(a);
    route.set_function("x + delta");
    a.set_value(0.2f);
    a.tick();
    EXPECT_NEAR(b.get_value(), 0.2f, 1e-6) << "delta grows after the evaluation";

    qel_pointer_event click;
    click.code = qel_code_release;
    // The button acts on the release, so a single event makes a whole click, and the same event
    // sent again resumes the route.
    route.pause_button.on_pointer_event(click);
    ASSERT_TRUE(route.is_paused());
    a.set_value(0.3f);
    frame_time = 2000;
    // While paused, x, millis and delta are still brought up to date: delta goes from 0.2 to 0.3
    // with the source's rise of 0.1.
    a.tick();
    EXPECT_NEAR(b.get_value(), 0.2f, 1e-6);
    EXPECT_NEAR(route.x, 0.3, 1e-6);
    EXPECT_NEAR(route.delta, 0.3, 1e-6);
    EXPECT_EQ(route.millis, 2000.0);

    route.pause_button.on_pointer_event(click);
    a.tick();
    // x and delta are both 0.3 by now. Had the pause stopped the bookkeeping, the sum would come
    // out lower.
    EXPECT_NEAR(b.get_value(), 0.6f, 1e-6);
}

TEST_F(route_test, a_rejected_formula_throws_and_the_route_keeps_its_own)
{
    widget_probe& a = add();
    widget_probe& b = add();
    a.connect_route(qel_ptr<qel_widget>(&b));
    qel_route& route = route_of(a);
    route.set_function("1 - x");
    // In turn a syntax error, no text, nothing but a note, an unknown variable and a wrong number
    // of arguments.
    for (const char* bad : {"1 +* x", "", "// only a note", "y * 2", "midi(1)"}) {
        EXPECT_THROW(route.set_function(bad), qel_formula_error) << bad;
        EXPECT_EQ(route.get_function(), "1 - x");
        a.set_value(0.25f);
        // Comparing the text is not enough: the compiled formula must have survived too, and 1 -
        // 0.25 gives 0.75.
        a.tick();
        EXPECT_FLOAT_EQ(b.get_value(), 0.75f) << bad;
    }
}

TEST_F(route_test, shift_drag_onto_a_slider_or_scroll_bar_makes_one_route)
{
    widget_probe& a = add(3);
    widget_probe& slider = add(3);
    widget_probe& scrollbar = add(22);
    widget_probe& button = add(1);
    // Sets the hovered widget directly, in place of pointer events over a drawn frame.
    auto over = [this](qel_widget& w) { registry->hovered = qel_ptr<qel_widget>(&w); };

    over(slider);
    EXPECT_FALSE(connect_route_to_hovered(a)) << "Shift not held";
    EXPECT_EQ(a.outgoing_route_count(), 0u);

    shift = true;
    EXPECT_TRUE(connect_route_to_hovered(a));
    // Connecting again reports success but adds no second route; the direct call below is held to
    // the same rule.
    EXPECT_TRUE(connect_route_to_hovered(a));
    a.connect_route(qel_ptr<qel_widget>(&slider));
    EXPECT_EQ(a.outgoing_route_count(), 1u);
    EXPECT_EQ(slider.incoming_route_count(), 1u);
    qel_route& route = route_of(a);
    EXPECT_EQ(route.source.get(), &a);
    EXPECT_EQ(route.target.get(), &slider);
    // Connecting must enter the source for ticking, as its tick is what drives the route.
    EXPECT_TRUE(registry->is_ticked(&a));
    EXPECT_EQ(registry->root_widgets().back(), &route) << "a new route is drawn on top";

    over(scrollbar);
    EXPECT_TRUE(connect_route_to_hovered(a));
    over(button);
    EXPECT_FALSE(connect_route_to_hovered(a));
    over(a);
    // The source has an accepted type, so it is refused here for being its own target.
    EXPECT_FALSE(connect_route_to_hovered(a));
    EXPECT_EQ(a.outgoing_route_count(), 2u);
    // The rule also holds in connect_route itself, for callers that do not go through hovering.
    a.connect_route(qel_ptr<qel_widget>(&a));
    EXPECT_EQ(a.outgoing_route_count(), 2u) << "no route to itself";
}

TEST_F(route_test, the_death_of_an_end_detaches_and_queues_its_routes)
{
    widget_probe& a = add();
    widget_probe& b = add();
    widget_probe& c = add();
    a.connect_route(qel_ptr<qel_widget>(&b));
    b.connect_route(qel_ptr<qel_widget>(&c));
    // Tracking pointers, so the test can look at a route after its end has died without holding a
    // dangling address.
    const qel_ptr<qel_route> first = a.get_outgoing_route(0);
    const qel_ptr<qel_route> second = b.get_outgoing_route(0);

    // Erasing moves the later entries of the vector, but a and c refer to the widgets themselves
    // and stay valid; b must not be used from here on.
    widgets.erase(widgets.begin() + 1);  // b
    EXPECT_EQ(a.outgoing_route_count(), 0u);
    EXPECT_EQ(c.incoming_route_count(), 0u);
    ASSERT_NE(first.get(), nullptr) << "deleted with the next frame";
    EXPECT_EQ(first->target.get(), nullptr);
    // Both former neighbours must get through a tick while the detached routes still wait for
    // deletion.
    a.tick();
    c.tick();
}

TEST_F(route_test, the_handle_buttons_and_the_deletion_area)
{
    widget_probe& a = add();
    widget_probe& b = add();
    widget_probe& area = add(4);
    a.connect_route(qel_ptr<qel_widget>(&b));
    qel_route& route = route_of(a);

    a.on = 1;
    b.on = 1;
    qel_pointer_event event;
    event.code = qel_code_release;
    // One click turns off both ends of the route, not just the source.
    route.hide_button.on_pointer_event(event);
    EXPECT_EQ(a.on, 0);
    EXPECT_EQ(b.on, 0);

    event.code = qel_code_press;
    route.remove_button.on_pointer_event(event);
    EXPECT_EQ(a.outgoing_route_count(), 1u) << "only releases count";

    // The handle follows a drag; dropped, it keeps the offset.
    event.code = qel_code_press;
    event.x = 100;
    event.y = 50;
    route.on_pointer_event(event);
    event.code = qel_code_drag;
    event.x = 130;
    event.y = 40;
    // The offset is the distance from the press: 130 - 100 = 30 and 40 - 50 = -10. It stays in
    // drag_x and drag_y until the release moves it to handle_x and handle_y and clears it.
    route.on_pointer_event(event);
    EXPECT_EQ(route.drag_x, 30.0f);
    EXPECT_EQ(route.drag_y, -10.0f);
    event.code = qel_code_release;
    route.on_pointer_event(event);
    EXPECT_EQ(route.handle_x, 30.0f);
    EXPECT_EQ(route.handle_y, -10.0f);
    EXPECT_EQ(route.drag_x, 0.0f);

    // Dragged onto the deletion area of the lower-left panel.
    registry->hovered = qel_ptr<qel_widget>(&area);
    event.code = qel_code_drag;
    // What counts is the hovered widget, not the coordinates, and the route is detached during the
    // drag without waiting for a release. The reference must not be used afterwards, so a new one
    // is fetched below.
    route.on_pointer_event(event);
    EXPECT_EQ(a.outgoing_route_count(), 0u);
    EXPECT_EQ(b.incoming_route_count(), 0u);

    a.connect_route(qel_ptr<qel_widget>(&b));
    qel_route& again = route_of(a);
    event.code = qel_code_release;
    again.remove_button.on_pointer_event(event);
    EXPECT_EQ(a.outgoing_route_count(), 0u);
    EXPECT_EQ(b.incoming_route_count(), 0u);
}

TEST_F(route_test, the_expression_editor_sets_a_formula_that_does_not_parse_to_pass_the_value_on)
{
    scripted_editor editor;
    qel_seam_filling<modal_dialogs> replaced(modal_dialogs_seam, &editor);
    log_capture log;
    widget_probe& a = add();
    widget_probe& b = add();
    a.connect_route(qel_ptr<qel_widget>(&b));
    qel_route& route = route_of(a);
    route.set_function("1 - x");

    // A double click opens the editor at the remembered place; cancel changes nothing.
    qel_pointer_event event;
    event.code = qel_code_double_click;
    route.on_pointer_event(event);
    ASSERT_EQ(editor.requests.size(), 1u);
    EXPECT_EQ(editor.requests[0].title, "Expression Editor");
    EXPECT_EQ(editor.requests[0].formula, "1 - x");
    // The name also picks the settings group read at the end of the test, "/dialogroute/".
    EXPECT_EQ(editor.requests[0].dialog_name, "route");
    EXPECT_EQ(route.get_function(), "1 - x");

    // OK with a formula the parser rejects: reported, and the route passes its value on as "1.0 * x".
    editor.answer.confirmed = true;
    editor.answer.formula = "x +* 2";
    editor.answer.position = wxPoint(120, 80);
    // Unlike set_function, which throws and keeps the old formula, the editor replaces it. The
    // source value 0.25 tells the two apart, as the old 1 - x would give 0.75.
    route.edit_expression();
    EXPECT_EQ(route.get_function(), "1.0 * x");
    a.set_value(0.25f);
    a.tick();
    EXPECT_FLOAT_EQ(b.get_value(), 0.25f);
    bool reported = false;
    for (const auto& record : log.records()) {
        // Both formulas must stand in the same record, so that the message says what was refused
        // and what took its place.
        reported = reported || (record.text.find("x +* 2") != std::string::npos &&
                                record.text.find("1.0 * x") != std::string::npos);
    }
    EXPECT_TRUE(reported);

    // OK with a good formula, from the edit button: taken, and the place is remembered.
    editor.answer.formula = "x * 2 // doubled";
    event.code = qel_code_release;
    route.edit_button.on_pointer_event(event);
    // The text is kept with its note, although the note plays no part in the calculation.
    EXPECT_EQ(route.get_function(), "x * 2 // doubled");
    a.tick();
    EXPECT_FLOAT_EQ(b.get_value(), 0.5f);
    singleton_ref<qel_config> config;
    // The default of 0 differs from the expected values, so a place that was never stored would
    // fail here.
    EXPECT_EQ(config->get_int("/dialogroute/", "posx", 0), 120);
    EXPECT_EQ(config->get_int("/dialogroute/", "posy", 0), 80);
}

}  // namespace
