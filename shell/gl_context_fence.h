#pragma once
// The scope that makes the main GL context current on the main canvas.

class wxGLCanvas;
class wxGLContext;

// The main canvas registers its context here once it exists, and clears it when it goes.
void set_main_gl_context(wxGLCanvas* canvas, wxGLContext* context);
wxGLCanvas* main_gl_canvas();
wxGLContext* main_gl_context();

class glcontextfence {
public:
    glcontextfence();
    ~glcontextfence() = default;
    glcontextfence(const glcontextfence&) = delete;
    glcontextfence& operator=(const glcontextfence&) = delete;
};
