#pragma once
// Reads a rectangle of a texture back into main memory through an offscreen framebuffer of the
// grab size. GUI thread only, with the program's OpenGL context current.
//
// Bytes delivered by copy_out, for every grab size: rows from the rectangle's t1 edge to its t2
// edge, pixels of a row from s1 to s2;
//  - rgba mode: width x height x 4 bytes, R, G, B, A per pixel;
//  - packed mode: R, G, B per pixel, back to back, in the first width x height x 3 bytes. Large
//    grabs deliver width x height x 4 bytes, the rest of which carry no pixels.
// A grab is large above large_grab_pixels pixels: it is drawn by a program that lays the bytes
// out on the graphics card (repacking included) and is read into a pixel pack buffer; small grabs
// are drawn with fixed-function texturing and repacked on the processor.

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

class qel_framebuffer_grabber {
public:
    // 64 x 64 is the largest small grab.
    static constexpr int64_t large_grab_pixels = 64 * 64;

    qel_framebuffer_grabber();
    virtual ~qel_framebuffer_grabber();
    qel_framebuffer_grabber(const qel_framebuffer_grabber&) = delete;
    qel_framebuffer_grabber& operator=(const qel_framebuffer_grabber&) = delete;

    // No GL work: the framebuffer, the pack buffer and the program are made at the first grab.
    // Stores the size and sizes the buffers for it (the pack buffer for large grabs). Negative
    // sides count as 0; 0 in either direction stops grabbing.
    virtual void set_size(int width, int height);
    int get_width() const { return width; }
    int get_height() const { return height; }
    bool is_large() const { return int64_t(width) * height > large_grab_pixels; }
    // Bytes copy_out writes: width x height x 4, except small packed grabs (x 3).
    int64_t output_bytes() const;

    // Draws the rectangle (s1, t1)-(s2, t2) of the texture bound to GL_TEXTURE_2D on unit 0 (for
    // small grabs with GL_TEXTURE_2D enabled by the caller) into the framebuffer and reads it back.
    // Nothing while the size is 0. The caller's framebuffer binding, viewport, matrices and
    // enables are as they were afterwards.
    void grab(double s1, double t1, double s2, double t2);
    // Copies the last grab into a buffer of at least output_bytes() bytes.
    void copy_out(uint8_t* destination);

    // True: 4 bytes a pixel (R, G, B, A); false: packed R, G, B.
    bool rgba_mode = true;

    // Builds a program of one fragment shader from the source; a program that does not link is
    // reported (with "make_gl_program_with_fragment_shader:" before the driver's log) and still
    // returned, so callers can test it with glGetProgramiv.
    static GLuint make_gl_program_with_fragment_shader(const std::string& source);

private:
    void make_gl_objects();
    void size_pack_buffer();

    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    GLuint framebuffer = 0;
    GLuint pack_buffer = 0;
    GLuint program = 0;
    bool gl_objects_made = false;
    // Until the first grab shows otherwise.
    bool program_linked = true;
    bool pack_buffer_stale = false;
    // The pack buffer holds a grab of the current size.
    bool pack_buffer_filled = false;
};
