/*
 * Draws the keystone picture once more through a fragment shader that warps, dims and lifts it by
 * up to three map textures. dome_correct_output() prepares a target texture, the viewport and a
 * unit-square projection, then calls apply_dome_correction(), which loads the maps and builds the
 * shader when needed and draws one quad. The render size reaches that call through the viewport,
 * so the viewport must be set first. Maps, shader program and target texture live in one static
 * state that both functions share.
 */
#include "keystone/dome_correction.h"

#include "keystone/dome_maps.h"
#include "keystone/qel_framebuffer_grabber.h"
#include "shell/log.h"

#include <FreeImage.h>
// FreeImage defines the Windows headers' guard, which the toolkit's headers test.
#undef _WINDOWS_

#include <algorithm>
#include <memory>

namespace {

const char* const dome_shader = R"(
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect fbo_content;
uniform sampler2DRect qel_tex_warpmap_png_qel;
uniform sampler2DRect qel_tex_blendmap_png_qel;
uniform sampler2DRect qel_tex_blackadjustmap_png_qel;
uniform vec2 rendersize;
uniform vec2 warp_scale;
uniform vec2 blend_scale;
uniform vec2 black_scale;
uniform vec3 maps_present;
void main(void)
{
    vec2 p = gl_TexCoord[0].xy;
    vec4 black = maps_present.z > 0.5 ? texture2DRect(qel_tex_blackadjustmap_png_qel, p * black_scale) : vec4(0.0);
    vec4 blend = maps_present.y > 0.5 ? texture2DRect(qel_tex_blendmap_png_qel, p * blend_scale) : vec4(1.0);
    vec2 offset = p;
    if (maps_present.x > 0.5) {
        vec4 warp = texture2DRect(qel_tex_warpmap_png_qel, p * warp_scale);
        offset = vec2((warp.r * 256.0 + warp.g) * 256.0, (warp.b * 256.0 + warp.a) * 256.0) / (0.5 * 65536.0) - 0.5;
        offset *= rendersize;
        offset.y = rendersize.y - offset.y;
    }
    vec4 colour = texture2DRect(fbo_content, offset);
    colour.rgb *= blend.rgb;
    gl_FragColor = vec4(1.0 - (1.0 - colour.rgb) * (1.0 - black.rgb), 1.0);
}
)";

// A texture of 0 marks a map that does not act. sampler and scale are uniform names and must match
// the shader text.
struct dome_map {
    const char* file;
    const char* sampler;
    const char* scale;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
};

struct dome_state {
    // Set before the first load, whatever its outcome, so a missing map is not looked for again on
    // each pass.
    bool loaded = false;
    GLuint program = 0;
    dome_map maps[3] = {{"warpmap.png", "qel_tex_warpmap_png_qel", "warp_scale"},
                        {"blendmap.png", "qel_tex_blendmap_png_qel", "blend_scale"},
                        {"blackadjustmap.png", "qel_tex_blackadjustmap_png_qel", "black_scale"}};
    // The pass's own target, of the render size.
    GLuint output = 0;
    int output_width = 0;
    int output_height = 0;
};

dome_state& dome()
{
    static dome_state state;
    return state;
}

bool program_linked(GLuint program)
{
    // glGetProgramiv raises a GL error for a name that is no program, hence this test first.
    if (program == 0 || !glIsProgram(program)) {
        return false;
    }
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked != 0;
}

}  // namespace

GLuint load_dome_map_texture(const std::string& name, int& width, int& height)
{
    width = 0;
    height = 0;
    const std::string path = dome_map_folder() + name;
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        return 0;
    }
    FIBITMAP* picture = FreeImage_Load(format, path.c_str(), 0);
    if (!picture) {
        return 0;
    }
    if (FreeImage_GetBPP(picture) != 32) {
        // The upload below reads four bytes per pixel. The conversion returns a new bitmap or
        // null, so the old one is released here and the result tested next.
        FIBITMAP* converted = FreeImage_ConvertTo32Bits(picture);
        FreeImage_Unload(picture);
        picture = converted;
    }
    if (!picture || !FreeImage_HasPixels(picture)) {
        if (picture) {
            FreeImage_Unload(picture);
        }
        return 0;
    }
    const int w = int(FreeImage_GetWidth(picture));
    const int h = int(FreeImage_GetHeight(picture));
    GLint most = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &most);
    if (w <= 0 || h <= 0 || w > most || h > most) {
        log_printf("load_dome_map_texture - %s: a map of %d x %d pixels is not used", path.c_str(), w, h);
        FreeImage_Unload(picture);
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    // The warp map's bytes are halves of numbers: they must not be mixed with a neighbour's.
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLint unpack_buffer = 0;
    // With a buffer bound here, glTexImage2D would take the bitmap pointer as an offset into that
    // buffer.
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL counts the row length in pixels, so the pitch in bytes is divided by 4.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, int(FreeImage_GetPitch(picture) / 4));
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // FreeImage's first row is the bottom one, which matches GL's texture origin, so the rows need
    // no flip.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, FreeImage_GetBits(picture));
    glPopClientAttrib();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buffer));
    glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(bound));
    FreeImage_Unload(picture);
    width = w;
    height = h;
    return texture;
}

void apply_dome_correction(GLuint content)
{
    dome_state& state = dome();
    int w = 1;
    int h = 1;
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A size of 0 would divide by zero in the map scales below.
    w = viewport[2] > 0 ? viewport[2] : 1;
    h = viewport[3] > 0 ? viewport[3] : 1;
    if (!state.loaded) {
        state.loaded = true;
        for (dome_map& map : state.maps) {
            map.texture = load_dome_map_texture(map.file, map.width, map.height);
            if (map.texture == 0) {
                log_printf("apply_dome_correction - no %s in %s: that map does not act", map.file,
                           dome_map_folder().c_str());
            } else if (map.width != w || map.height != h) {
                log_printf("apply_dome_correction - %s has %d x %d pixels, the output %d x %d: it is stretched "
                           "over the output",
                           map.file, map.width, map.height, w, h);
            }
        }
    }
    // The program is made on the first pass and tried again on later ones while it does not link;
    // until then nothing is drawn.
    if (!program_linked(state.program)) {
        state.program = qel_framebuffer_grabber::make_gl_program_with_fragment_shader(dome_shader);
    }
    if (!program_linked(state.program)) {
        return;
    }
    // These bits cover the enables, texture bindings and colour changed below. The shader program
    // is not among them, so it is set to 0 by hand at the end.
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(state.program);
    glUniform2f(glGetUniformLocation(state.program, "rendersize"), float(w), float(h));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE, content);
    glUniform1i(glGetUniformLocation(state.program, "fbo_content"), 0);
    float present[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        const dome_map& map = state.maps[i];
        // Unit 0 holds the picture, so map i goes to unit i + 1.
        glActiveTexture(GLenum(GL_TEXTURE1 + i));
        glBindTexture(GL_TEXTURE_RECTANGLE, map.texture);
        glUniform1i(glGetUniformLocation(state.program, map.sampler), i + 1);
        present[i] = map.texture != 0 ? 1.0f : 0.0f;
        // Rectangle textures are addressed in pixels, so output positions are scaled to the map's
        // size: a map 1024 wide on an output 2048 wide gets 0.5, and output column 1000 reads map
        // column 500.
        glUniform2f(glGetUniformLocation(state.program, map.scale), map.texture ? float(map.width) / float(w) : 1.0f,
                    map.texture ? float(map.height) / float(h) : 1.0f);
    }
    glUniform3f(glGetUniformLocation(state.program, "maps_present"), present[0], present[1], present[2]);
    glActiveTexture(GL_TEXTURE0);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(float(w), 0.0f);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(float(w), float(h));
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, float(h));
    glVertex2f(0.0f, 1.0f);
    glEnd();
    for (int i = 3; i >= 0; --i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    glPopAttrib();
}

GLuint dome_correct_output(GLuint framebuffer, GLuint content, int w, int h)
{
    dome_state& state = dome();
    // The target is kept between calls and made anew when the size changes. It is separate from
    // content because a texture must not be sampled while it is drawn into.
    if (state.output == 0 || state.output_width != w || state.output_height != h) {
        if (state.output != 0) {
            glDeleteTextures(1, &state.output);
        }
        glGenTextures(1, &state.output);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
        glBindTexture(GL_TEXTURE_RECTANGLE, state.output);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(bound));
        state.output_width = w;
        state.output_height = h;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE, state.output, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    // apply_dome_correction() reads w and h back from this viewport.
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    apply_dome_correction(content);
    // The matrices are put back, but the framebuffer, draw buffer and viewport stay as set here.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    return state.output;
}
