#include <GL/glew.h>

#include "shell/glcontextfence.h"

#include <GL/glx.h>
#include <wx/glcanvas.h>

#include <map>

namespace {

wxGLCanvas* the_canvas = nullptr;
wxGLContext* the_context = nullptr;

// The native handles behind the main context, learnt the first time it is made current.
Display* the_display = nullptr;
GLXContext the_glx_context = nullptr;

struct canvas_surface {
    Window window = 0;        // the canvas's X window the GLX window was made for
    GLXWindow drawable = 0;
};
std::map<const wxGLCanvas*, canvas_surface> surfaces;

int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

// Destroys a GLX window whose X window may already be gone; the error that then comes back is
// expected and must not reach the toolkit's handler, which would end the program.
void destroy_drawable(GLXWindow drawable)
{
    if (!the_display || drawable == 0) {
        return;
    }
    if (glXGetCurrentDrawable() == drawable) {
        glXMakeContextCurrent(the_display, None, None, nullptr);
    }
    XSync(the_display, False);
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    glXDestroyWindow(the_display, drawable);
    XSync(the_display, False);
    XSetErrorHandler(previous);
}

// The GLX window of the canvas, made on first use; 0 while the canvas has no X window.
GLXWindow surface_of(wxGLCanvas& canvas)
{
    if (!canvas.IsShownOnScreen()) {
        return 0;
    }
    const Window window = static_cast<Window>(canvas.GetXWindow());
    if (window == 0) {
        return 0;
    }
    canvas_surface& surface = surfaces[&canvas];
    if (surface.drawable != 0 && surface.window == window) {
        return surface.drawable;
    }
    // First use, or the toolkit made the canvas a new X window.
    destroy_drawable(surface.drawable);
    surface = canvas_surface{};
    GLXFBConfig* config = canvas.GetGLXFBConfig();
    if (!config || !the_display) {
        return 0;
    }
    surface.drawable = glXCreateWindow(the_display, config[0], window, nullptr);
    surface.window = surface.drawable != 0 ? window : 0;
    return surface.drawable;
}

}  // namespace

void set_main_gl_context(wxGLCanvas* canvas, wxGLContext* context)
{
    if (the_glx_context && glXGetCurrentContext() == the_glx_context) {
        glXMakeContextCurrent(the_display, None, None, nullptr);
    }
    for (auto& item : surfaces) {
        destroy_drawable(item.second.drawable);
    }
    surfaces.clear();
    the_canvas = canvas;
    the_context = context;
    the_glx_context = nullptr;
}

wxGLCanvas* main_gl_canvas()
{
    return the_canvas;
}

wxGLContext* main_gl_context()
{
    return the_context;
}

bool make_main_context_current(wxGLCanvas& canvas)
{
    if (!the_context || !canvas.IsShownOnScreen()) {
        return false;
    }
    if (!the_glx_context) {
        // The toolkit does not hand out its native context: it makes it current once on the
        // canvas's own window, and the handles are read back from there.
        if (!the_context->SetCurrent(canvas)) {
            return false;
        }
        the_glx_context = glXGetCurrentContext();
        the_display = glXGetCurrentDisplay();
        if (!the_glx_context || !the_display) {
            the_glx_context = nullptr;
            return false;
        }
    }
    const GLXWindow drawable = surface_of(canvas);
    if (drawable == 0) {
        return false;
    }
    // Already current: no call into the driver, no round trip to the X server.
    if (glXGetCurrentContext() == the_glx_context && glXGetCurrentDrawable() == drawable) {
        return true;
    }
    return glXMakeContextCurrent(the_display, drawable, drawable, the_glx_context) == True;
}

bool swap_canvas_buffers(wxGLCanvas& canvas)
{
    const auto found = surfaces.find(&canvas);
    if (found == surfaces.end() || found->second.drawable == 0 || !the_display) {
        return false;
    }
    glXSwapBuffers(the_display, found->second.drawable);
    return true;
}

void release_canvas_surface(wxGLCanvas& canvas)
{
    const auto found = surfaces.find(&canvas);
    if (found == surfaces.end()) {
        return;
    }
    destroy_drawable(found->second.drawable);
    surfaces.erase(found);
}

glcontextfence::glcontextfence()
{
    if (the_canvas) {
        make_main_context_current(*the_canvas);
    }
}
