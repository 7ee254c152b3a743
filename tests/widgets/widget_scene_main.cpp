// The real program with a small scene of widgets added as root widgets after start-up, for the
// end-to-end test that drives it with the pointer under Xvfb. Each scene widget reports on
// standard output where it was drawn ("rect <label> x1 y1 x2 y2 <canvas left> <canvas top>
// <canvas height>", screen pixels of the canvas) and every pointer event it receives
// ("event <label> <code>"). A pressed widget is drawn yellow, else green.

#include <GL/glew.h>

#include "tests/support/scene_app.h"
#include "widgets/qel_widget.h"

#include <cstdio>

namespace {

class scene_box : public qel_widget {
public:
    explicit scene_box(const char* name) { label = name; }
    int type_id() const override { return 1; }

    void draw() override
    {
        glColor4f(pressed ? 1.0f : 0.0f, 1.0f, 0.0f, 1.0f);
        qel_widget::draw();
        report_rect_change(label, get_screen_rect(), reported);
    }

    void on_pointer_event(const qel_pointer_event& event) override
    {
        qel_widget::on_pointer_event(event);
        std::printf("event %s %d\n", label.c_str(), event.code);
        std::fflush(stdout);
    }

private:
    qel_rect reported;
};

void build_scene()
{
    auto* a = new scene_box("A");
    a->set_box(1.0f, 1.0f, 3.0f, 3.0f);
    a->bring_to_front();
    auto* b = new scene_box("B");
    b->set_box(5.0f, 1.0f, 7.0f, 3.0f);
    b->bring_to_front();
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "widget_scene", build_scene);
}
