// A route drawn into the test context: where its handle goes (kept inside the canvas when dragged
// off it), and that it is drawn only while one of its ends is switched on.
#include <GL/glew.h>

#include "widgets/qel_route.h"

#include "shell/frame_values.h"
#include "tests/support/gl_test_context.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class route_draw_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        canvas_width = 850;
        canvas_height = 500;
        registry = std::make_unique<qel_widgetregistry>();
        a = std::make_unique<widget_probe>(3);
        b = std::make_unique<widget_probe>(3);
        a->screen_rect = qel_rect{100, 100, 200, 150};
        b->screen_rect = qel_rect{400, 200, 500, 250};
        a->connect_route(qel_ptr<qel_widget>(b.get()));
        route = a->get_outgoing_route(0).get();
        // As the picking frame recorded it.
        route->screen_rect = qel_rect{10, 10, 110, 60};
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        registry.reset();
        gl_test::TearDown();
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<widget_probe> a;
    std::unique_ptr<widget_probe> b;
    qel_route* route = nullptr;
};

TEST_F(route_draw_test, the_handle_stays_inside_the_canvas)
{
    const float u = 17.0f / 850.0f;
    const struct {
        float dx, dy;
        float x1, y1;  // pixels
    } rows[] = {
        {0, 0, 250, 150},          // half way between the ends' lower-left corners
        {-1000, -1000, 10, 10},    // at least 10 pixels in from the left and bottom
        {5000, 5000, 850 - 3 / u, 500 - 1.5f / u},  // wholly inside on the right and top
    };
    a->on = 1;
    for (const auto& row : rows) {
        route->handle_x = row.dx;
        route->handle_y = row.dy;
        route->draw();
        EXPECT_NEAR(route->x1, row.x1 * u, 1e-3) << row.dx;
        EXPECT_NEAR(route->y1, row.y1 * u, 1e-3) << row.dy;
        EXPECT_NEAR(route->x2 - route->x1, 2.0f, 1e-5);
        EXPECT_NEAR(route->y2 - route->y1, 1.0f, 1e-5);
    }
}

TEST_F(route_draw_test, only_a_switched_on_end_shows_the_route)
{
    route->handle_x = 100;
    route->draw();
    EXPECT_EQ(route->x1, 0.0f) << "both ends off: nothing drawn";
    b->on = 1;
    route->draw();
    EXPECT_NEAR(route->x1, 350 * 17.0f / 850.0f, 1e-3);

    // The hide button switches both ends off.
    a->on = 1;
    qel_pointer_event click;
    click.code = qel_code_release;
    route->hide_button.on_pointer_event(click);
    EXPECT_EQ(a->on, 0);
    EXPECT_EQ(b->on, 0);
}

}  // namespace
