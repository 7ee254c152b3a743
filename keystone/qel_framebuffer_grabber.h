#pragma once
// Reads a rectangle of a texture back into main memory through an offscreen framebuffer of the
// grab size. GUI thread only, with the program's OpenGL context current.

#include <GL/glew.h>

#include <string>

class qel_framebuffer_grabber {
public:
    // Builds a program of one fragment shader from the source; a program that does not link is
    // reported (with "make_gl_program_with_fragment_shader:" before the driver's log) and still
    // returned, so callers can test it with glGetProgramiv.
    static GLuint make_gl_program_with_fragment_shader(const std::string& source);
};
