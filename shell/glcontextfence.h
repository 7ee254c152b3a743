#pragma once
// The one GL context of the program and the windows it draws on.
//
// Every canvas gets a GLX window of its own, made once and kept for the canvas's life, and the
// main context is made current on that. A context made current on a plain X window keeps that
// window's GL buffers only while it stays there, so moving the one context between the main and
// the output canvas every frame had the driver throw both windows' buffers away and build them
// again at each move. With one context everything made in it (textures, programs, framebuffers)
// stays usable on either window.

class wxGLCanvas;
class wxGLContext;

// The main canvas registers its context here once it exists, and clears it when it goes.
void set_main_gl_context(wxGLCanvas* canvas, wxGLContext* context);
wxGLCanvas* main_gl_canvas();
wxGLContext* main_gl_context();

// Makes the main context current on the canvas's window (the main canvas or the output canvas).
// False while there is no main context or the canvas is not on screen yet.
bool make_main_context_current(wxGLCanvas& canvas);
// Presents the canvas's back buffer; the main context must be current on it.
bool swap_canvas_buffers(wxGLCanvas& canvas);
// Gives up the canvas's GLX window; a canvas calls this before its window goes.
void release_canvas_surface(wxGLCanvas& canvas);

// The scope that makes the main GL context current on the main canvas.
class glcontextfence {
public:
    glcontextfence();
    ~glcontextfence() = default;
    glcontextfence(const glcontextfence&) = delete;
    glcontextfence& operator=(const glcontextfence&) = delete;
};
