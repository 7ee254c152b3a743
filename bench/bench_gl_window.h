/*
 * Starts wxWidgets by hand instead of through its main loop, shows a frame with a canvas, and
 * leaves that canvas's context current with GLEW loaded, so the caller can issue GL calls at once
 * on the same thread.
 */
#pragma once
// One real GL window for a benchmark program, made on first use with the toolkit started; null
// without a display (run benchmarks under a display or xvfb-run).

#include <GL/glew.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/init.h>

#include <cstdlib>
#include <memory>

struct bench_gl_window {
    wxFrame* frame = nullptr;
    wxGLCanvas* canvas = nullptr;
    std::unique_ptr<wxGLContext> context;
};

inline bench_gl_window* bench_window(const char* title, int width, int height)
{
    // Runs once per process: later calls get the same pointer, null included, and their title and
    // size are ignored.
    static bench_gl_window* made = [&]() -> bench_gl_window* {
        if (!std::getenv("DISPLAY")) {
            return nullptr;
        }
        // Must precede wxEntryStart, since GTK picks its backend while initialising.
        setenv("GDK_BACKEND", "x11", 1);
        static int argc = 1;
        static char name[] = "orvella_bench";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        if (!wxEntryStart(argc, argv)) {
            return nullptr;
        }
        auto* w = new bench_gl_window;
        w->frame = new wxFrame(nullptr, wxID_ANY, title);
        wxGLAttributes attributes;
        attributes.PlatformDefaults().RGBA().DoubleBuffer().MinRGBA(8, 8, 8, 8).Depth(24).EndList();
        w->canvas = new wxGLCanvas(w->frame, attributes, wxID_ANY, wxDefaultPosition, wxSize(width, height));
        w->frame->SetClientSize(width, height);
        w->frame->Show();
        // Handles pending events for at least 200 ms (20 x 10 ms) so the window can be realised;
        // SetCurrent needs a shown window.
        for (int i = 0; i < 20; ++i) {
            wxYield();
            wxMilliSleep(10);
        }
        w->context = std::make_unique<wxGLContext>(w->canvas);
        w->canvas->SetCurrent(*w->context);
        // Needs the current context set just above to look up the GL entry points.
        glewInit();
        return w;
    }();
    return made;
}
