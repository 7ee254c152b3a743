// The real program with a small scene of widgets added as root widgets after start-up, for the
// end-to-end test that drives it with the pointer under Xvfb. Each scene widget reports on
// standard output where it was drawn ("rect <label> x1 y1 x2 y2 <canvas left> <canvas top>
// <canvas height>", screen pixels of the canvas) and every pointer event it receives
// ("event <label> <code>"). A pressed widget is drawn yellow, else green.

#include <GL/glew.h>

#include "shell/app/qel_app.h"
#include "shell/gl_context_fence.h"
#include "widgets/qel_widget.h"

#include <wx/glcanvas.h>

#include <cstdio>
#include <cstdlib>

namespace {

class scene_box : public qel_widget {
public:
    explicit scene_box(const char* name) { label = name; }
    int type_id() const override { return 1; }

    void draw() override
    {
        glColor4f(pressed ? 1.0f : 0.0f, 1.0f, 0.0f, 1.0f);
        qel_widget::draw();
        const qel_rect& r = get_screen_rect();
        if (qel_rect::differs(r, reported)) {
            reported = r;
            if (wxGLCanvas* canvas = main_gl_canvas()) {
                const wxPoint origin = canvas->GetScreenPosition();
                std::printf("rect %s %.1f %.1f %.1f %.1f %d %d %d\n", label.c_str(), r.x1, r.y1, r.x2, r.y2, origin.x,
                            origin.y, canvas->GetClientSize().y);
                std::fflush(stdout);
            }
        }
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

class scene_app : public qelApp {
public:
    bool OnInit() override
    {
        if (!qelApp::OnInit()) {
            return false;
        }
        glcontextfence fence;
        auto* a = new scene_box("A");
        a->set_box(1.0f, 1.0f, 3.0f, 3.0f);
        a->bring_to_front();
        auto* b = new scene_box("B");
        b->set_box(5.0f, 1.0f, 7.0f, 3.0f);
        b->bring_to_front();
        std::printf("scene ready\n");
        std::fflush(stdout);
        return true;
    }
};

struct force_x11 {
    force_x11() { setenv("GDK_BACKEND", "x11", 1); }
} const x11_backend;

wxAppConsole* create_application()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "widget_scene");
    return new scene_app;
}
wxAppInitializer application_initializer(create_application);

}  // namespace

wxIMPLEMENT_WXWIN_MAIN
