#pragma once
// A drawing scope that renders into a texture: it saves the GL state (push_gl_state) and the
// framebuffer binding, binds the framebuffer with the texture attached as colour attachment 0 (the
// buffer drawn to and read from), sets the viewport to width x height and a projection of 0 .. 1
// in x and y. The end of the scope restores all of it. GL thread only.

#include "shell/framebuffer_object.h"
#include "shell/gl_state.h"

class offscreen_pass {
public:
    offscreen_pass(FramebufferObject& framebuffer, GLuint texture, int width, int height);
    ~offscreen_pass();
    offscreen_pass(const offscreen_pass&) = delete;
    offscreen_pass& operator=(const offscreen_pass&) = delete;

private:
    gl_buffer_state saved;
    GLint previous_framebuffer = 0;
};

// Reads width x height pixels from the origin of the framebuffer read from, rows with the pack
// alignment of 4 bytes, the bottom row first.
void read_framebuffer(GLenum format, int width, int height, void* pixels);
