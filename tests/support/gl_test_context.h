#pragma once
// An offscreen OpenGL context for tests: raw Xlib and GLX on the display named by DISPLAY (Xvfb
// in CI), a legacy (compatibility) context on a small pbuffer, with GLEW initialised. One context
// serves the whole test program; it is made current on the thread that asks for it.
//
// Test fixtures derive from gl_test: each test then runs with the context current, and is
// skipped with a message when there is no display to connect to.

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class gl_test_context {
public:
    // The process-wide context, created on first use; null when it could not be made (see
    // failure_reason). Never destroyed before the program ends.
    static gl_test_context* instance();
    // Why instance() is null: no DISPLAY, no suitable GLX configuration, and so on.
    static const std::string& failure_reason();

    // Makes the context current on the calling thread.
    bool make_current();
    // Releases the context from the calling thread.
    void release_current();

    ~gl_test_context();
    gl_test_context(const gl_test_context&) = delete;
    gl_test_context& operator=(const gl_test_context&) = delete;

private:
    gl_test_context() = default;
    bool create(std::string& reason);

    struct handles;
    handles* native = nullptr;
};

// Base of GL test fixtures: SetUp makes the shared context current (or skips the test when there
// is no display), TearDown fails the test when it left a GL error behind.
class gl_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A 2D texture of RGBA8 with nearest filtering from tightly packed RGBA rows, bottom row first;
// the caller deletes it.
GLuint make_rgba_texture(int width, int height, const uint8_t* rgba);
// Reads level 0 of a 2D texture (tightly packed rows, bottom row first).
std::vector<uint8_t> read_texture_image(GLuint texture, GLenum format, int width, int height);
// Reads pixels of the framebuffer bound for reading (tightly packed rows, bottom row first).
std::vector<uint8_t> read_framebuffer_pixels(int x, int y, int width, int height, GLenum format);
// Drains the GL error queue and returns the first error found (GL_NO_ERROR when none).
GLenum take_gl_error();
