#include "keystone/qel_framebuffer_grabber.h"

#include "compositing/shader_check.h"
#include "media/qel_texturepool.h"
#include "shell/gl_state.h"

#include <cstring>

namespace {

// The pack program. Output pixel (x, y) of the grab-size viewport stands for the output bytes
// k = 4 (y width + x) + j, j = 0..3. In rgba mode those are the four channels of grabbed pixel
// (x, y); in packed mode byte k is channel k mod 3 of grabbed pixel floor(k / 3), so the pixels'
// R, G, B lie back to back. Grabbed pixel (column c, row r) is sampled at the centre of its cell of
// the rectangle, as the fixed-function path samples it. The colour is written with red and blue
// exchanged: the BGRA read then stores the four bytes in order.
const char* const pack_shader = R"(#version 120
uniform sampler2D TSAMP0;
uniform vec3 info;            // width, height, 1 in rgba mode, 0 packed
uniform vec4 texture_coords;  // s1, t1, s2, t2
uniform vec2 texture_size;    // of level 0 of the source

vec4 grabbed(float q)
{
    float w = info.x;
    float h = info.y;
    if (q >= w * h) {
        return vec4(1.0);
    }
    float row = floor((q + 0.5) / w);
    float column = q - row * w;
    vec2 st = vec2(mix(texture_coords.x, texture_coords.z, (column + 0.5) / w),
                   mix(texture_coords.y, texture_coords.w, (row + 0.5) / h));
    return texture2D(TSAMP0, st);
}

float channel(vec4 c, float i)
{
    return i < 0.5 ? c.r : (i < 1.5 ? c.g : c.b);
}

void main()
{
    float x = floor(gl_FragCoord.x);
    float y = floor(gl_FragCoord.y);
    float p = y * info.x + x;
    vec4 bytes;
    if (info.z > 0.5) {
        bytes = grabbed(p);
    } else {
        for (int j = 0; j < 4; ++j) {
            float k = 4.0 * p + float(j);
            float q = floor((k + 0.5) / 3.0);
            bytes[j] = channel(grabbed(q), k - 3.0 * q);
        }
    }
    gl_FragColor = bytes.bgra;
}
)";

}  // namespace

qel_framebuffer_grabber::qel_framebuffer_grabber() = default;

qel_framebuffer_grabber::~qel_framebuffer_grabber()
{
    set_size(0, 0);
    if (gl_objects_made) {
        glDeleteBuffers(1, &pack_buffer);
        glDeleteProgram(program);
        glDeleteFramebuffers(1, &framebuffer);
    }
}

void qel_framebuffer_grabber::make_gl_objects()
{
    if (gl_objects_made) {
        return;
    }
    gl_objects_made = true;
    glGenFramebuffers(1, &framebuffer);
    glGenBuffers(1, &pack_buffer);
    program = make_gl_program_with_fragment_shader(pack_shader);
    GLint linked = GL_FALSE;
    if (program != 0) {
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    program_linked = linked == GL_TRUE;
}

void qel_framebuffer_grabber::size_pack_buffer()
{
    if (!pack_buffer_stale) {
        return;
    }
    pack_buffer_stale = false;
    GLint bound = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size_t(width) * size_t(height) * 4), nullptr, GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(bound));
}

int64_t qel_framebuffer_grabber::output_bytes() const
{
    const int64_t n = int64_t(width) * height;
    return !rgba_mode && !(is_large() && program_linked) ? n * 3 : n * 4;
}

void qel_framebuffer_grabber::set_size(int new_width, int new_height)
{
    width = new_width > 0 ? new_width : 0;
    height = new_height > 0 ? new_height : 0;
    pack_buffer_filled = false;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // The pack buffer is sized at the next grab, with the GL context current.
    pack_buffer_stale = is_large();
    // Also for large grabs: the pixel buffer takes over when the pack program is missing.
    std::vector<uint8_t>().swap(pixels);
    if (bytes > 0) {
        pixels.assign(bytes, 0);
    }
}

void qel_framebuffer_grabber::grab(double s1, double t1, double s2, double t2)
{
    if (width == 0 || height == 0) {
        return;
    }
    make_gl_objects();
    const bool packed_on_card = is_large() && program_linked;
    if (packed_on_card) {
        size_pack_buffer();
    }
    GLint draw_framebuffer = 0;
    GLint read_framebuffer = 0;
    GLint draw_buffer = 0;
    GLint read_buffer = 0;
    GLint pack_binding = 0;
    GLint current_program = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &draw_buffer);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_binding);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current_program);

    // The source's size, for the program (read before the target texture is bound anywhere).
    GLint source_width = 1;
    GLint source_height = 1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &source_width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &source_height);

    GLint source = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &source);
    const GLuint target = get_texture(width, height, texture_kind_frame, texture_type_plain, GL_RGBA8);
    // Making a pool texture binds it; the source goes back on unit 0.
    glBindTexture(GL_TEXTURE_2D, GLuint(source));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);

    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    if (packed_on_card) {
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "TSAMP0"), 0);
        glUniform3f(glGetUniformLocation(program, "info"), float(width), float(height), rgba_mode ? 1.0f : 0.0f);
        glUniform4f(glGetUniformLocation(program, "texture_coords"), float(s1), float(t1), float(s2), float(t2));
        glUniform2f(glGetUniformLocation(program, "texture_size"), float(source_width), float(source_height));
    }
    glBegin(GL_QUADS);
    glTexCoord2d(s1, t1);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2d(s1, t2);
    glVertex2f(0.0f, 1.0f);
    glTexCoord2d(s2, t2);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2d(s2, t1);
    glVertex2f(1.0f, 0.0f);
    glEnd();
    if (packed_on_card) {
        glUseProgram(GLuint(current_program));
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();

    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    if (packed_on_card) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    } else {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_binding));
    glPopClientAttrib();
    pack_buffer_filled = packed_on_card;

    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_framebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_framebuffer));
    glDrawBuffer(GLenum(draw_buffer));
    glReadBuffer(GLenum(read_buffer));
}

void qel_framebuffer_grabber::copy_out(uint8_t* destination)
{
    const size_t n = size_t(width) * size_t(height);
    if (n == 0 || destination == nullptr) {
        return;
    }
    if (pack_buffer_filled) {
        GLint bound = 0;
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer);
        glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(n * 4), destination);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(bound));
        return;
    }
    const uint8_t* from = pixels.data();
    if (rgba_mode) {
        for (size_t i = 0; i < n; ++i, from += 4, destination += 4) {
            destination[0] = from[2];
            destination[1] = from[1];
            destination[2] = from[0];
            destination[3] = from[3];
        }
        return;
    }
    for (size_t i = 0; i < n; ++i, from += 4, destination += 3) {
        destination[0] = from[2];
        destination[1] = from[1];
        destination[2] = from[0];
    }
}

GLuint qel_framebuffer_grabber::make_gl_program_with_fragment_shader(const std::string& source)
{
    const GLuint program = glCreateProgram();
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glLinkProgram(program);
    check_shader_program(program, shader, "make_gl_program_with_fragment_shader:");
    // The program keeps the shader while attached; it goes with the program.
    glDeleteShader(shader);
    return program;
}
