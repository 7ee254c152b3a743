// The frame of the widget tree drawn into the test context: recorded screen rectangles, picking
// from the drawn frame, failures inside draw and tick, the frames-per-second text, hover
// time-outs, drag feedback and the widget's matrix helpers. Pixels are read back.
#include <GL/glew.h>

#include "widgets/qel_widgetregistry.h"

#include "shell/frame_values.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/wx_gui.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_gltext.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The window, the viewport and the fixture's coordinates share this size, so a test can name a
// pixel directly.
constexpr int side = 64;             // the canvas's pixels
// The projection spans 17 units over 64 pixels, so a pixel is 0.265625 units and a box edge at
// pixel 4 lies at 1.0625.
constexpr float unit = 17.0f / side;  // one pixel in canvas units

// One window and its GL context serve the whole suite. It stays null when the GUI cannot start,
// and SetUp then skips the test.
wx_gl_window* window = nullptr;

class widget_frame_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!start_wx_gui("qel_widgetregistry_gl_test")) {
            return;
        }
        window = new wx_gl_window("widgets", side, side);
    }

    static void TearDownTestSuite()
    {
        // The window goes before the GUI is stopped, since it needs wx running while it is
        // destroyed.
        if (window) {
            delete window;
            window = nullptr;
        }
        stop_wx_gui();
    }

    void SetUp() override
    {
        // A skip in SetUp still leads to TearDown, which is why TearDown tests window again.
        if (!window) {
            GTEST_SKIP() << "no display for a GL window";
        }
        // A window of another size would shift the coordinates the tests read back, so a mismatch
        // ends the test here.
        ASSERT_EQ(window->canvas->GetClientSize(), wxSize(side, side));
        window->make_current();
        // Drops an error left from earlier, so that the check in TearDown speaks only for this
        // test.
        take_gl_error();
        canvas_width = side;
        canvas_height = side;
        // The clock is set by hand, in milliseconds. Time-dependent tests advance it themselves,
        // so nothing depends on real time.
        frame_time = 1000;
        // The widgets are created without being handed a registry, so this must exist before a
        // test makes its first one.
        registry = std::make_unique<qel_widgetregistry>();
        // The readers look at the fixture's members at each call, so assigning pointer or shift is
        // enough to change what the next frame sees.
        registry->pointer_reader = [this] { return pointer; };
        registry->shift_reader = [this] { return shift; };
    }

    void TearDown() override
    {
        // Destroyed while the context is still there and before the error check, so GL errors
        // raised by the destruction count too.
        registry.reset();
        if (window) {
            EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_NO_ERROR)) << "the test left a GL error behind";
        }
    }

    // A root widget covering the pixel box (x1, y1) - (x2, y2), y from the bottom.
    widget_probe& add_root(float x1, float y1, float x2, float y2, int type = 0)
    {
        auto* w = new widget_probe(type);
        w->set_box(x1 * unit, y1 * unit, x2 * unit, y2 * unit);
        // Sets the drawing order: of two roots added in turn, the later one is drawn later and
        // lies nearer.
        w->bring_to_front();
        return *w;
    }

    // What the canvas does each frame around the widget tree.
    void frame()
    {
        // Drawing and reading both name the back buffer, because no swap happens here and the
        // pixels are read from what was just drawn.
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        glViewport(0, 0, side, side);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Maps 17 x 17 units onto the viewport with y upward, which is what makes unit valid.
        glOrtho(0.0, 17.0, 0.0, 17.0, -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Must come before the drawing, so that the records describe this frame alone.
        registry->clear_pick_records();
        registry->draw_widget_tree();
        glFinish();
    }

    std::array<int, 3> pixel(int x, int y)
    {
        const std::vector<uint8_t> p = read_framebuffer_pixels(x, y, 1, 1, GL_RGBA);
        return {p[0], p[1], p[2]};
    }

    // Lit pixels in a box (any channel above 100).
    int lit_pixels(int x, int y, int w, int h)
    {
        const std::vector<uint8_t> p = read_framebuffer_pixels(x, y, w, h, GL_RGBA);
        int lit = 0;
        // Four bytes to a pixel; alpha is left out of the test.
        for (size_t i = 0; i < p.size(); i += 4) {
            lit += (p[i] > 100 || p[i + 1] > 100 || p[i + 2] > 100) ? 1 : 0;
        }
        return lit;
    }

    // The canvas's mouse handler, y counted from the top.
    void mouse(int button, int code, int x, int y_from_bottom)
    {
        // The handler takes y from the top: 15 from the bottom is passed as 64 - 15 = 49.
        registry->dispatch_pointer_event(button, code, x, side - y_from_bottom);
    }

    std::unique_ptr<qel_widgetregistry> registry;
    // Counted from the bottom, unlike the mouse events. The default is the upper right corner,
    // away from the left edge where the frame rate would show.
    wxPoint pointer{63, 63};
    bool shift = false;
};

TEST_F(widget_frame_test, the_drawn_frame_is_what_the_pointer_picks_and_a_press_captures)
{
    widget_probe& a = add_root(4, 4, 20, 20);
    a.r = 1, a.g = 0, a.b = 0;
    widget_probe& b = add_root(24, 4, 40, 20);
    b.r = 0, b.g = 1, b.b = 0;
    widget_probe& c = add_root(12, 12, 30, 30);  // drawn last, so nearest
    c.r = 0, c.g = 0, c.b = 1;
    frame();

    EXPECT_NEAR(a.get_screen_rect().x1, 4.0f, 0.01f);
    EXPECT_NEAR(a.get_screen_rect().y1, 4.0f, 0.01f);
    EXPECT_NEAR(a.get_screen_rect().x2, 20.0f, 0.01f);
    EXPECT_NEAR(a.get_screen_rect().y2, 20.0f, 0.01f);
    EXPECT_EQ(pixel(6, 6), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(15, 15), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(pixel(35, 6), (std::array<int, 3>{0, 255, 0}));
    // Nearest first: c was drawn after a, and (15, 15) lies in both boxes.
    EXPECT_EQ(registry->pick_widgets_at(15, 15), (std::vector<uint32_t>{c.id, a.id}));

    mouse(0, 0, 15, 15);  // on c, above a
    // This point is outside all three boxes, yet c must get the move because the press captured
    // it. The frame that follows must not end the capture.
    mouse(-1, -1, 60, 60);
    frame();
    mouse(-1, -1, 61, 61);
    mouse(0, 1, 61, 61);
    EXPECT_EQ(c.codes, (std::vector<int>{0, -1, -1, 1}));
    EXPECT_EQ(a.codes, (std::vector<int>{5, 3}));
    EXPECT_EQ(b.codes, (std::vector<int>{5, 3}));
    EXPECT_EQ(registry->captured.get(), nullptr);

    // A widget's death clears the records; the next frame records them again.
    delete &b;
    // The records hold ids, so keeping them after a deletion could let a pick return a widget that
    // is gone.
    EXPECT_TRUE(registry->get_pick_records().empty());
    frame();
    EXPECT_EQ(registry->get_pick_records().size(), 2u);
}

TEST_F(widget_frame_test, a_failing_draw_is_logged_and_the_rest_of_the_tree_is_drawn)
{
    log_capture log;
    widget_probe& a = add_root(4, 4, 20, 20);
    widget_probe& broken = add_root(24, 4, 40, 20);
    widget_probe& c = add_root(44, 4, 60, 20);
    // Throws a C string, which is not a std::exception and needs its own handling.
    broken.on_draw = [] { throw "boom"; };
    GLdouble before[16];
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glGetDoublev(GL_MODELVIEW_MATRIX, before);
    frame();
    GLdouble after[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, after);
    for (int i = 0; i < 16; ++i) {
        // The frame starts from the identity too, so a difference here would mean that the aborted
        // draw left its transform on the matrix.
        EXPECT_NEAR(after[i], before[i], 1e-4) << i;
    }
    EXPECT_EQ(pixel(10, 10), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(30, 10), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(50, 10), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(log.texts(wxLOG_Status), (std::vector<std::string>{".\\qel_widgetregistry.cpp(310): boom"}));

    log.clear();
    broken.on_draw = [] { throw std::bad_alloc(); };
    // An int carries no text, so the log line for it can only give the place.
    c.on_draw = [] { throw 7; };
    frame();
    const auto lines = log.texts(wxLOG_Status);
    // The first line belongs to the bad_alloc, whose wording depends on the standard library, so
    // only the count and the second line are compared.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "exception at qel_widgetreg 310");
    EXPECT_EQ(pixel(10, 10), (std::array<int, 3>{255, 255, 255}));
    (void)a;
}

TEST_F(widget_frame_test, queued_deletions_and_ticks_run_before_the_drawing)
{
    log_capture log;
    int deaths = 0;
    auto* queued = new widget_probe;
    queued->on_destroy = [&] { ++deaths; };
    registry->queue_widget_deletion(queued);
    // Queued twice on purpose: a second deletion of the same widget must not happen, and deaths
    // must end at 1.
    registry->queue_widget_deletion(queued);

    widget_probe& a = add_root(4, 4, 20, 20);
    auto* doomed = new widget_probe;
    widget_probe& c = add_root(24, 4, 40, 20);
    for (qel_widget* w : {static_cast<qel_widget*>(&a), static_cast<qel_widget*>(doomed), static_cast<qel_widget*>(&c)}) {
        registry->register_widget_tick(w);
        // The repeated registration must have no effect, so each frame gives one tick and not two.
        registry->register_widget_tick(w);
    }
    // The hardest case for the tick loop: a widget registered after this one dies during the loop,
    // and then the callback throws. c must still get its tick.
    a.on_tick = [&] {
        delete doomed;
        // The callback runs again in the second frame, where deleting a null pointer does nothing.
        doomed = nullptr;
        throw std::runtime_error("tick failed");
    };
    frame();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(a.ticks, 1);
    EXPECT_EQ(c.ticks, 1);
    EXPECT_EQ(log.texts(wxLOG_Status), (std::vector<std::string>{".\\qel_widgetregistry.cpp(276): tick failed"}));
    frame();
    EXPECT_EQ(a.ticks, 2);
    EXPECT_EQ(c.ticks, 2);
}

TEST_F(widget_frame_test, the_frame_rate_shows_after_50_frames_while_the_pointer_is_at_the_left_edge)
{
    // Not used by name. The two tests that expect lit text each keep one alive while they draw.
    qel_gltext printer;
    pointer = wxPoint(49, 30);
    for (int i = 0; i < 49; ++i) {
        // Steps of 40 ms give 1000 / 40 = 25 frames per second. The loop draws 49 frames, from
        // 1000 to 2920, and the fiftieth comes at 2960.
        frame_time = 1000 + 40 * i;
        frame();
    }
    EXPECT_EQ(lit_pixels(0, 0, 48, 16), 0) << "49 frames measured: no text yet";
    frame_time = frame_time + 40;
    frame();
    EXPECT_GT(lit_pixels(0, 0, 48, 16), 10) << "\".qel 25.00fps\" at the lower left";
    EXPECT_EQ(lit_pixels(0, 0, 2, 16), 0) << "the text starts at x = 3";
    EXPECT_FLOAT_EQ(registry->measured_fps(), 25.0f);

    // One pixel further right than before: x = 49 shows the text and x = 50 does not.
    pointer = wxPoint(50, 30);
    frame_time = frame_time + 40;
    frame();
    EXPECT_EQ(lit_pixels(0, 0, 48, 16), 0);
}

TEST_F(widget_frame_test, a_resting_pointer_gets_the_name_of_what_it_rests_on_in_a_tooltip)
{
    qel_gltext printer;
    widget_probe& button = add_root(0, 0, 64, 64, 1);
    button.label = "Trigger";
    // Black on the black background, so that any lit pixel must come from the tooltip.
    button.r = button.g = button.b = 0;
    pointer = wxPoint(20, 40);
    auto frame_at = [this](int64_t ms) {
        frame_time = ms;
        frame();
    };
    frame_at(1000);
    // 400 ms of rest here, 520 ms at the next call; the limit of 500 lies between them.
    frame_at(1400);
    EXPECT_EQ(registry->shown_tooltip(), "") << "not before half a second of rest";
    EXPECT_EQ(lit_pixels(0, 0, 64, 64), 0);
    frame_at(1520);
    EXPECT_EQ(registry->shown_tooltip(), "Trigger");
    EXPECT_GT(lit_pixels(0, 0, 64, 36), 20) << "the box with the name below the pointer";
    EXPECT_EQ(lit_pixels(0, 40, 64, 24), 0) << "nothing above it";

    // A move starts the rest again; a held button shows none.
    pointer = wxPoint(21, 40);
    frame_at(1560);
    EXPECT_EQ(registry->shown_tooltip(), "");
    EXPECT_EQ(lit_pixels(0, 0, 64, 64), 0);
    registry->captured = qel_ptr<qel_widget>(&button);
    // The pointer has rested for 640 ms since 1560, long enough for a tooltip, so only the capture
    // can be holding it back.
    frame_at(2200);
    EXPECT_EQ(registry->shown_tooltip(), "");
    // The capture was set by hand without a press, so it is also taken back by hand.
    registry->captured = qel_ptr<qel_widget>();
}

TEST_F(widget_frame_test, a_hover_mark_times_out_once_the_pointer_stays_away)
{
    widget_probe& w = add_root(4, 4, 20, 20);
    frame();
    w.mark_hovered();  // at 1000
    pointer = wxPoint(10, 10);
    frame_time = 5000;
    frame();
    frame_time = 9000;
    frame();
    EXPECT_EQ(w.hover_timeouts, 0) << "the pointer is over it";
    EXPECT_TRUE(registry->has_hover_mark(&w));
    pointer = wxPoint(40, 40);
    // The clock still stands at 9000, so the time-out fires in the first frame with the pointer
    // away. The age of the mark counts from 1000, including the time under the pointer.
    frame();
    EXPECT_EQ(w.hover_timeouts, 1);
    EXPECT_FALSE(registry->has_hover_mark(&w));
    frame_time = 20000;
    frame();
    // Still one: the time-out removed the mark, so later frames have nothing to report.
    EXPECT_EQ(w.hover_timeouts, 1);

    // The mark leaves with its widget: a newcomer with the same id does not inherit it.
    w.mark_hovered();
    const uint32_t id = w.id;
    delete &w;
    auto newcomer = std::make_unique<widget_probe>();
    // The case only means something if the id is really reused, hence the assertion.
    ASSERT_EQ(newcomer->id, id);
    EXPECT_FALSE(registry->has_hover_mark(newcomer.get()));
    // The old mark was set at 20000 and would be long overdue by now, so an inherited one would
    // show up as a time-out.
    frame_time = 40000;
    frame();
    EXPECT_EQ(newcomer->hover_timeouts, 0);
}

// Counts the drag markers instead of drawing them.
class marker_probe : public widget_probe {
public:
    using widget_probe::widget_probe;
    void draw_drag_marker() override { ++markers; }
    int markers = 0;
};

TEST_F(widget_frame_test, drag_feedback_follows_the_captured_widgets_type)
{
    const struct {
        int type;
        bool marker;
    } rows[] = {{1, true}, {6, true}, {27, true}, {3, true}, {19, true}, {11, false}, {55, false}};
    for (const auto& row : rows) {
        auto* w = new marker_probe(row.type);
        w->set_box(4 * unit, 4 * unit, 20 * unit, 20 * unit);
        w->bring_to_front();
        // A press picks from the drawn frame, so the widget must be drawn once before the mouse
        // can hit it.
        frame();
        mouse(0, 0, 10, 10);
        pointer = wxPoint(30, 30);  // within 20 pixels of the box: near
        frame();
        // Also covers the frame before the press, when nothing was captured. At (30, 30) the
        // pointer is 10 pixels beyond the box's edges at 20.
        EXPECT_EQ(w->markers, 0) << row.type;
        // Now 30 pixels beyond the edges, past the limit of 20. One frame is drawn here, so a type
        // with a marker counts exactly one.
        pointer = wxPoint(50, 50);
        frame();
        EXPECT_EQ(w->markers, row.marker ? 1 : 0) << row.type;
        mouse(0, 1, 50, 50);
        // Removed before the next row, so that each row has just its own widget to pick.
        delete w;
    }
}

TEST_F(widget_frame_test, shift_over_another_slider_draws_the_route_line)
{
    // A marker_probe, because type 3 gets a drag marker when the pointer is far away, and a drawn
    // one could disturb the pixels read below.
    auto* dragged = new marker_probe(3);
    dragged->set_box(4 * unit, 4 * unit, 12 * unit, 12 * unit);
    dragged->bring_to_front();
    widget_probe& target = add_root(44, 44, 60, 60, 3);
    target.r = target.g = target.b = 0.0f;  // black, so the line shows against it
    frame();
    mouse(0, 0, 6, 6);
    mouse(-1, -1, 50, 50);
    // The hovered widget follows from the mouse event, while the frame takes its position from
    // pointer, so the test sets both to the same place.
    ASSERT_EQ(registry->hovered.get(), &target);
    pointer = wxPoint(50, 50);
    frame();
    EXPECT_EQ(pixel(27, 27), (std::array<int, 3>{0, 0, 0})) << "no line without Shift";
    shift = true;
    frame();
    // From the pointer to the dragged slider's lower-left corner.
    const std::array<int, 3> on_line = pixel(27, 27);
    // The line runs from (50, 50) to (4, 4) and passes (27, 27), which lies outside both boxes.
    // Over black, 153 is 0.6 of full red.
    EXPECT_EQ(on_line, (std::array<int, 3>{153, 0, 0}));
    mouse(0, 1, 50, 50);
}

TEST_F(widget_frame_test, the_pick_record_is_clipped_to_the_scissor_box_but_the_screen_rect_is_not)
{
    widget_probe& w = add_root(4, 4, 20, 20);
    // The scissor box is set inside the draw itself, so the record has to take account of the
    // state that the draw leaves behind.
    w.on_draw = [] {
        glScissor(0, 0, 10, 10);
        glEnable(GL_SCISSOR_TEST);
    };
    frame();
    ASSERT_EQ(registry->get_pick_records().size(), 1u);
    const qel_rect clipped = registry->get_pick_records()[0].rect;
    EXPECT_NEAR(clipped.x2, 10.0f, 0.01f);
    EXPECT_NEAR(clipped.y2, 10.0f, 0.01f);
    EXPECT_NEAR(w.get_screen_rect().x2, 20.0f, 0.01f);
    // Inside the widget's box but outside the scissor box, where nothing of it can be seen, so it
    // must not be picked.
    EXPECT_TRUE(registry->pick_widgets_at(15, 15).empty());
    EXPECT_EQ(registry->pick_widgets_at(8, 8), (std::vector<uint32_t>{w.id}));
}

TEST_F(widget_frame_test, an_open_list_lies_over_the_panels_drawn_after_its_own)
{
    wxArrayString list;
    for (const char* text : {"a", "b", "c"}) {
        list.Add(text);
    }
    qel_choice2 choice;
    choice.set_elements(&list);
    choice.set_visible_rows(3);
    choice.set_width(6.0f);
    choice.expanded = 1;
    // The panel drawing the choice, then a panel drawn after it over the place of the rows.
    widget_probe& holder = add_root(0, 40, 64, 50);
    // Holds choice by reference, so holder must not be drawn once this test has ended.
    holder.on_draw = [&choice] {
        glPushMatrix();
        // Puts the choice's origin at pixel (4, 40), the lower edge of holder. Its rows hang below
        // that, where later covers y from 0 to 39.
        glTranslatef(4.0f * unit, 40.0f * unit, 0.1f);
        choice.draw();
        glPopMatrix();
    };
    widget_probe& later = add_root(0, 0, 64, 39);
    later.r = 0, later.g = 1, later.b = 0;
    frame();

    const std::array<int, 3> row = pixel(10, 38);
    // The later panel is pure green, 255, so a low green value shows that the row was not painted
    // over.
    EXPECT_LT(row[1], 120) << "the first row, not the panel drawn later: " << row[0] << " " << row[1] << " " << row[2];
    ASSERT_NE(choice.row(0), nullptr);
    ASSERT_FALSE(registry->pick_widgets_at(10, 38).empty());
    EXPECT_EQ(registry->pick_widgets_at(10, 38).front(), choice.row(0)->id);
    // The rows count as part of the panel that drew the choice.
    for (const qel_pick_record& record : registry->get_pick_records()) {
        // The pick above returned this id, so a matching record exists and the loop cannot pass by
        // finding none.
        if (record.id == choice.row(0)->id) {
            EXPECT_EQ(record.root, holder.id);
        }
    }
    // Records stand in drawing order, so the last row at the end means that the open list was
    // drawn after both panels.
    EXPECT_EQ(registry->get_pick_records().back().id, choice.row(2)->id) << "after every panel";
    EXPECT_EQ(pixel(10, 20), (std::array<int, 3>{0, 255, 0}));
}

TEST_F(widget_frame_test, matrix_helpers_use_the_box_and_the_pixel_size)
{
    widget_probe w;
    w.set_box(0, 0, 2, 1);
    GLfloat m[16];
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    w.translate_by_height(1, 0);
    // GL matrices are stored by columns: elements 12 and 13 are the x and y shift, 0 and 5 the x
    // and y scale.
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[13], 2.0f) << "by the width, not the height";
    glLoadIdentity();
    w.translate_by_width(0.5f, 1);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The expected 2.0 fits half the width of 2, plus 1.
    EXPECT_FLOAT_EQ(m[12], 2.0f);

    // Scaled so that the 2 x 1 box measures 32 x 8 pixels.
    glLoadIdentity();
    w.scale_to_pixels(32, 8);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The width of 2 times the scale must be 32 pixels or 8.5 units, so the scale is 4.25.
    EXPECT_NEAR(2 * m[0] / unit, 32.0, 1e-3);
    EXPECT_NEAR(1 * m[5] / unit, 8.0, 1e-3);

    glLoadIdentity();
    // A plain translation would be doubled by this scale. The helper has to compensate, so that 4
    // and 8 remain screen pixels.
    glScalef(2, 2, 1);
    w.translate_by_pixels(4, 8);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[12] / unit, 4.0, 1e-3);
    EXPECT_NEAR(m[13] / unit, 8.0, 1e-3);

    // The box then covers the pixel rectangle 10, 20, 16 x 4.
    w.map_box_to_pixels(16, 4, 10, 20);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR((m[0] * w.x1 + m[12]) / unit, 10.0, 1e-3);
    EXPECT_NEAR((m[0] * w.x2 + m[12]) / unit, 26.0, 1e-3);
    EXPECT_NEAR((m[5] * w.y2 + m[13]) / unit, 24.0, 1e-3);
    // The context is shared by the suite, so the matrix is left as the identity.
    glLoadIdentity();
}

}  // namespace
