/*
 * Redirects drawing into a texture for the lifetime of an object and copies finished pixels back
 * to memory.
 */
#include "compositing/offscreen_pass.h"

offscreen_pass::offscreen_pass(FramebufferObject& framebuffer, GLuint texture, int width, int height)
{
    // The binding must be read before bind() below replaces it.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous_framebuffer);
    push_gl_state(saved);
    framebuffer.attach_texture(GL_TEXTURE_2D, texture);
    framebuffer.bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
}

offscreen_pass::~offscreen_pass()
{
    // The draw and read buffers are restored for the framebuffer they belong to.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous_framebuffer));
    pop_gl_state(saved);
}

void read_framebuffer(GLenum format, int width, int height, void* pixels)
{
    // The caller's pack settings are put back afterwards; the fixed ones give the row layout
    // buffers must allow for: 5 RGB pixels take 15 bytes, padded to 16.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
    glPopClientAttrib();
}
