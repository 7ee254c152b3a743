// The real program with two slider-like widgets A and B added as root widgets after start-up, for
// route_scene_test.py, which Shift-drags from A onto B with the pointer under Xvfb. A press or drag
// on a scene slider sets its value from the pointer; the release that ends a drag makes a route to
// the widget under the pointer as sliders do (connect_route_to_hovered). A is switched on, so a
// route from it is drawn.
//
// Standard output: "rect <name> x1 y1 x2 y2 <canvas left> <canvas top> <canvas height>" (screen
// pixels of the canvas) when a slider's rectangle changes, "value <name> <v>" when its value
// changes, "routes <name> <outgoing> <incoming>" when its route counts change, "event <name>
// <code>" for each pointer event and "connect <name> <0|1>" for each release.

#include <GL/glew.h>

#include "tests/support/scene_app.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widget.h"

#include <algorithm>
#include <cstdio>

namespace {

class scene_slider : public qel_widget {
public:
    explicit scene_slider(const char* name) { label = name; }
    int type_id() const override { return 3; }

    void draw() override
    {
        glColor4f(0.0f, 0.6f, 0.0f, 1.0f);
        qel_widget::draw();
        glColor4f(1.0f, 0.6314f, 0.0f, 1.0f);
        glTranslatef(0.0f, 0.0f, 0.01f);
        glRectf(x1, y1 + 0.1f * height(), x1 + static_cast<float>(value) * width(), y2 - 0.1f * height());
        glTranslatef(0.0f, 0.0f, -0.01f);
        report();
    }

    void on_pointer_event(const qel_pointer_event& event) override
    {
        qel_widget::on_pointer_event(event);
        std::printf("event %s %d\n", label.c_str(), event.code);
        std::fflush(stdout);
        if (event.code == qel_code_press || event.code == qel_code_drag) {
            const qel_rect& r = event.target_rect;
            const float left = std::min(r.x1, r.x2);
            const float w = std::max(r.x1, r.x2) - left;
            if (w > 0.0f) {
                set_value((static_cast<float>(event.x) - left) / w);
            }
        } else if (event.code == qel_code_release) {
            std::printf("connect %s %d\n", label.c_str(), connect_route_to_hovered(*this) ? 1 : 0);
            std::fflush(stdout);
        }
    }

private:
    void report()
    {
        report_rect_change(label, get_screen_rect(), reported_rect);
        if (value != reported_value) {
            reported_value = value;
            std::printf("value %s %.3f\n", label.c_str(), value);
        }
        const size_t out = outgoing_route_count();
        const size_t in = incoming_route_count();
        if (out != reported_out || in != reported_in) {
            reported_out = out;
            reported_in = in;
            std::printf("routes %s %zu %zu\n", label.c_str(), out, in);
        }
        std::fflush(stdout);
    }

    qel_rect reported_rect;
    double reported_value = -1.0;
    size_t reported_out = 0;
    size_t reported_in = 0;
};

void build_scene()
{
    auto* a = new scene_slider("A");
    a->set_box(1.0f, 1.0f, 3.0f, 2.0f);
    a->on = 1;
    a->bring_to_front();
    auto* b = new scene_slider("B");
    b->set_box(6.0f, 1.0f, 8.0f, 2.0f);
    b->bring_to_front();
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "route_scene", build_scene);
}
