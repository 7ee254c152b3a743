#include <GL/glew.h>

#include "shell/gl_context_fence.h"

#include <GL/glx.h>
#include <wx/glcanvas.h>

namespace {
wxGLCanvas* the_canvas = nullptr;
wxGLContext* the_context = nullptr;
const wxGLContext* current_context = nullptr;
}

void set_main_gl_context(wxGLCanvas* canvas, wxGLContext* context)
{
    the_canvas = canvas;
    the_context = context;
    current_context = nullptr;
}

wxGLCanvas* main_gl_canvas()
{
    return the_canvas;
}

wxGLContext* main_gl_context()
{
    return the_context;
}

glcontextfence::glcontextfence()
{
    if (!the_canvas || !the_context) {
        return;
    }
    // The output canvas borrows the main context on its own window and gives it back to the main
    // canvas before it returns, so checking the context and the drawable covers every case.
    if (glXGetCurrentContext() != nullptr && current_context == the_context &&
        glXGetCurrentDrawable() == static_cast<GLXDrawable>(the_canvas->GetXWindow())) {
        return;
    }
    if (the_canvas->IsShownOnScreen() && the_context->SetCurrent(*the_canvas)) {
        current_context = the_context;
    }
}
