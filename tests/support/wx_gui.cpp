/*
 * Runs wxWidgets inside a test program without its main loop and gives tests a window with a live
 * GL context. The toolkit is started at most once per process; windows are made after that and
 * must be gone before stop_wx_gui. Pending events are handled when settle_wx_gui yields. The GLEW
 * header stays first because it must precede other GL headers.
 */
#include <GL/glew.h>

#include "tests/support/wx_gui.h"

#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>

namespace {
bool started = false;
bool attempted = false;
}  // namespace

bool start_wx_gui(const char* program_name, wxApp* application)
{
    // The application object is owned here from the call on, so an unused one is deleted. After
    // stop_wx_gui this returns false: there is no second start.
    if (attempted) {
        delete application;
        return started;
    }
    attempted = true;
    if (!std::getenv("DISPLAY")) {
        delete application;
        return false;
    }
    setenv("GDK_BACKEND", "x11", 1);
    // Static, so the arguments outlive this call for as long as the toolkit may refer to them.
    static int argc = 1;
    static char name[256];
    std::snprintf(name, sizeof(name), "%s", program_name);
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(application ? application : new wxApp);
    started = wxEntryStart(argc, argv);
    return started;
}

void stop_wx_gui()
{
    if (started) {
        wxEntryCleanup();
        started = false;
    }
}

void settle_wx_gui(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        wxYield();
        wxMilliSleep(10);
    }
}

wx_gl_window::wx_gl_window(const char* title, int width, int height)
{
    frame = new wxFrame(nullptr, wxID_ANY, title);
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().MinRGBA(8, 8, 8, 8).Depth(24).EndList();
    canvas = new wxGLCanvas(frame, attributes, wxID_ANY, wxDefaultPosition, wxSize(width, height));
    frame->SetClientSize(width, height);
    frame->Show();
    // The window must exist on the display before its context can be made current.
    settle_wx_gui(300);
    context = new wxGLContext(canvas);
    make_current();
    glewInit();
}

wx_gl_window::~wx_gl_window()
{
    delete context;
    // Destroy may put off the deletion until events are handled, hence the settling after it. The
    // canvas goes with its parent frame.
    frame->Destroy();
    settle_wx_gui(100);
}

void wx_gl_window::make_current()
{
    canvas->SetCurrent(*context);
}
