/*
 * Draws text at the current OpenGL raster position from rasterized fonts, and measures it.
 * build_font turns a font into 256 glBitmap display lists, its metrics and, through build_atlas, a
 * glyph texture with lists that just move the raster position. The print methods shift the raster
 * position and pass character codes to print_with_font, which tries textured quads in
 * print_from_atlas and falls back to the glBitmap lists where quads cannot be used. A size must be
 * built before it is printed or measured, and building and printing need the GL context to be
 * current.
 */
#include "widgets/qel_gltext.h"

#include "shell/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const char* const regular_font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const bold_font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The default GUI font is asked for by its em (11 pixels); other sizes by their line height.
const int gui_font_size = 8;
const int gui_font_em_pixels = 11;

// Texts longer than this many characters are cut when printed.
const size_t max_printed_codes = 255;

// Estimated character widths in tenths.
int estimated_width_tenths(unsigned char c)
{
    if (c == 'I') {
        return 2;
    }
    if (c == 'W') {
        return 7;
    }
    if (c >= 'A' && c <= 'Z') {
        return 6;
    }
    if (c == ' ') {
        return 11;
    }
    // strchr also finds the terminating zero of its string, so code 0 is kept out here and gets
    // the default width below.
    if (c != 0 && std::strchr(".:fijlrt", c) != nullptr) {
        return 2;
    }
    return 5;
}

// glBitmap puts a bitmap's lower-left corner at floor(raster position + epsilon - origin); the
// epsilon is the one of the GL library the program runs on, so the quads land on the same pixels.
constexpr float bitmap_epsilon = 0.0001f;

// Both passes of print_from_atlas place glyphs through this, so the viewport test and the drawn
// quads agree. With origin 0, a raster position of 9.99995 gives floor(10.00005) = 10, where a
// bare floor would give 9.
int bitmap_corner(float raster, float origin)
{
    return static_cast<int>(std::floor(raster + bitmap_epsilon - origin));
}

// The glyph quads come in window pixels with the glyph's texel coordinates; a fragment takes the
// texel its centre falls in and is kept where the glyph's bit is set, in the raster colour.
const char* const atlas_vertex_shader = R"(#version 120
uniform vec4 window_map;
varying vec2 texel;
void main()
{
    gl_Position = vec4((gl_Vertex.xy - window_map.zw) * window_map.xy - 1.0, 0.0, 1.0);
    texel = gl_Vertex.zw;
}
)";

// Adding 0.5 to the floored texel aims at its centre: in an atlas 160 wide, 12.3 becomes 12.5 /
// 160 = 0.078125. Alpha is sampled as 0 or 1, so the 0.5 limit splits set bits from clear ones.
const char* const atlas_fragment_shader = R"(#version 120
uniform sampler2D glyphs;
uniform vec2 texel_scale;
uniform vec4 colour;
varying vec2 texel;
void main()
{
    if (texture2D(glyphs, (floor(texel) + 0.5) * texel_scale).a < 0.5) {
        discard;
    }
    gl_FragColor = colour;
}
)";

// Gives 0 on failure, with the compiler's message in error and the shader object already deleted;
// on success the caller owns the shader.
GLuint compile_shader(GLenum kind, const char* source, std::string& error)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// The distance from a box's lower-left corner to the text's start. In a box 100 wide and 20 high,
// a text 40 wide starts at 30 when centred and at 100 - 40 - 4 = 56 when right-aligned, with dy =
// (20 - 8) / 2 = 6. A text at least as wide as the box falls back to the left margin of 4, and
// sizes other than the GUI font's keep 4 on both axes.
gl_text_offset gl_text_box_offset(int size, int alignment, float box_width, float box_height, int text_width)
{
    gl_text_offset offset{4.0f, 4.0f};
    if (size != gui_font_size) {
        return offset;
    }
    const auto tw = static_cast<float>(text_width);
    if (alignment == 1 && box_width > tw) {
        offset.dx = (box_width - tw) / 2.0f;
    } else if (alignment == 2 && box_width > tw) {
        offset.dx = box_width - tw - 4.0f;
    }
    if (box_height > 8.0f) {
        offset.dy = (box_height - 8.0f) / 2.0f;
    }
    return offset;
}

qel_gltext::qel_gltext()
{
    build_font(8);
    build_font(16);
    build_font(20);
}

// Deletes GL objects, so the context that made them must still be current. The atlases in the map
// are complete ones, since build_atlas stores an atlas as its last step.
qel_gltext::~qel_gltext()
{
    for (const auto& entry : font_lists) {
        glDeleteLists(entry.second, 256);
    }
    for (const auto& entry : atlases) {
        glDeleteLists(entry.second.move_lists, 256);
        glDeleteTextures(1, &entry.second.texture);
    }
    if (atlas_program > 0) {
        glDeleteProgram(atlas_program);
    }
    font_lists.clear();
    atlases.clear();
    font_sizes.clear();
    extent_cache.clear();
}

// Size 8 gives the regular face by its em; 16 gives the bold face by its line height, and 6 the
// regular face by its line height. The flag cell_height tells the rasterizer which of the two
// measures pixels means.
glyph_font_request qel_gltext::font_request(int size)
{
    glyph_font_request request;
    if (size == gui_font_size) {
        request.font_file = regular_font_file;
        request.pixels = gui_font_em_pixels;
        request.cell_height = false;
    } else {
        request.font_file = size >= 9 ? bold_font_file : regular_font_file;
        request.pixels = size;
        request.cell_height = true;
    }
    return request;
}

// Building a size again does nothing. A size that fails early is not entered in the maps, so
// printing it draws nothing and measuring it gives zero, and a later call tries again.
void qel_gltext::build_font(int size)
{
    if (font_lists.count(size) != 0) {
        return;
    }
    glyph_font font;
    std::string error;
    if (!rasterize_glyph_font(font_request(size), font, error)) {
        log_printf("qel_gltext::build_font cannot make the %i pixel font: %s", size, error.c_str());
        return;
    }
    const GLuint first = glGenLists(256);
    if (first == 0) {
        log_printf("qel_gltext::build_font no display lists for the %i pixel font (GL error 0x%x)", size,
                   static_cast<unsigned>(glGetError()));
        return;
    }

    // glBitmap copies its data into the list with the unpack state of the moment: tightly packed
    // rows from client memory.
    GLint unpack_buffer = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
    // While a buffer is bound here, GL reads the data pointers of glBitmap and glTexImage2D as
    // offsets into that buffer. It is unbound for the glyph lists and the atlas, and bound again
    // after both.
    if (unpack_buffer != 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Blank characters get a valid pointer too: some drivers refuse to store a null bitmap in a list.
    static const GLubyte blank = 0;
    font_metrics metrics;
    metrics.ascent = font.ascent;
    metrics.descent = font.descent;
    for (int code = 0; code < 256; ++code) {
        const glyph_bitmap& glyph = font.glyphs[static_cast<size_t>(code)];
        metrics.advances[static_cast<size_t>(code)] = glyph.advance;
        glNewList(first + static_cast<GLuint>(code), GL_COMPILE);
        glBitmap(glyph.width, glyph.height, glyph.xorig, glyph.yorig, static_cast<GLfloat>(glyph.advance), 0.0f,
                 glyph.bits.empty() ? &blank : glyph.bits.data());
        glEndList();
    }
    // Called before the client attributes are popped, because the texture upload relies on the
    // same tightly packed rows.
    build_atlas(size, font);
    glPopClientAttrib();
    if (unpack_buffer != 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer));
    }
    const GLenum gl_error = glGetError();
    if (gl_error != GL_NO_ERROR) {
        log_printf("qel_gltext::build_font GL error 0x%x while making the %i pixel font", static_cast<unsigned>(gl_error),
                   size);
    }
    font_lists[size] = first;
    font_sizes[size] = metrics;
}

void qel_gltext::build_atlas(int size, const glyph_font& font)
{
    // Every glyph in a cell of a 16 x 16 grid, one texel apart; the texture holds each bit as an
    // alpha of 0 or 255. Called with tightly packed unpacking from client memory.
    int cell_width = 1;
    int cell_height = 1;
    // The extra texel keeps neighbouring glyphs apart. If the largest glyph is 9 x 12, cells are
    // 10 x 13 and the texture is 160 x 208; code 65 then sits in column 1, row 4, at (10, 52).
    for (const glyph_bitmap& glyph : font.glyphs) {
        cell_width = std::max(cell_width, glyph.width + 1);
        cell_height = std::max(cell_height, glyph.height + 1);
    }
    font_atlas atlas;
    atlas.width = cell_width * 16;
    atlas.height = cell_height * 16;
    std::vector<uint8_t> texels(static_cast<size_t>(atlas.width) * static_cast<size_t>(atlas.height), 0);
    for (int code = 0; code < 256; ++code) {
        const glyph_bitmap& glyph = font.glyphs[static_cast<size_t>(code)];
        atlas_glyph& placed = atlas.glyphs[static_cast<size_t>(code)];
        placed.x = static_cast<int16_t>((code % 16) * cell_width);
        placed.y = static_cast<int16_t>((code / 16) * cell_height);
        // A glyph without bits gets no area, so no quad is drawn for it, but its advance still
        // moves the pen.
        placed.width = static_cast<int16_t>(glyph.bits.empty() ? 0 : glyph.width);
        placed.height = static_cast<int16_t>(glyph.bits.empty() ? 0 : glyph.height);
        placed.xorig = glyph.xorig;
        placed.yorig = glyph.yorig;
        placed.advance = static_cast<float>(glyph.advance);
        // Row 0 goes to the lowest texel row of the cell, and print_from_atlas draws that row at
        // the bottom of the quad.
        for (int y = 0; y < placed.height; ++y) {
            for (int x = 0; x < placed.width; ++x) {
                if (glyph.pixel(x, y)) {
                    texels[static_cast<size_t>(placed.y + y) * static_cast<size_t>(atlas.width) +
                           static_cast<size_t>(placed.x + x)] = 255;
                }
            }
        }
    }
    // One list per code that draws nothing and just advances the raster position, since drawing
    // quads leaves it where it was. Without these lists the atlas is not kept and the size stays
    // with its glBitmap lists.
    atlas.move_lists = glGenLists(256);
    if (atlas.move_lists == 0) {
        return;
    }
    static const GLubyte blank = 0;
    for (int code = 0; code < 256; ++code) {
        glNewList(atlas.move_lists + static_cast<GLuint>(code), GL_COMPILE);
        glBitmap(0, 0, 0.0f, 0.0f, atlas.glyphs[static_cast<size_t>(code)].advance, 0.0f, &blank);
        glEndList();
    }
    // The caller's texture binding is saved here and put back after the upload.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &atlas.texture);
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, atlas.width, atlas.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 texels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        // Without its texture the size keeps to its glBitmap lists.
        log_printf("qel_gltext::build_font GL error 0x%x while making the %i pixel glyph texture (%ix%i)",
                   static_cast<unsigned>(error), size, atlas.width, atlas.height);
        glDeleteTextures(1, &atlas.texture);
        glDeleteLists(atlas.move_lists, 256);
        return;
    }
    atlases[size] = atlas;
}

// Makes the shader program at the first atlas print and reuses it afterwards. A false result sends
// the text to the glBitmap lists.
bool qel_gltext::make_atlas_program()
{
    if (atlas_program > 0) {
        return true;
    }
    if (atlas_program_failed) {
        return false;
    }
    // Set ahead of the work and cleared on success, so each early return below counts as a final
    // failure: it is logged once and not tried again for every text.
    atlas_program_failed = true;
    if (!GLEW_VERSION_2_0) {
        log_printf("qel_gltext: text is drawn with glBitmap, the GL has no shaders");
        return false;
    }
    std::string error;
    const GLuint vertex = compile_shader(GL_VERTEX_SHADER, atlas_vertex_shader, error);
    const GLuint fragment = vertex > 0 ? compile_shader(GL_FRAGMENT_SHADER, atlas_fragment_shader, error) : 0;
    if (fragment == 0) {
        if (vertex > 0) {
            glDeleteShader(vertex);
        }
        log_printf("qel_gltext: text is drawn with glBitmap, the glyph shader does not compile: %s", error.c_str());
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // A deleted shader lives on while it is attached to a program, so the program keeps what it
    // needs and frees the shaders when it goes.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteProgram(program);
        log_printf("qel_gltext: text is drawn with glBitmap, the glyph shader does not link");
        return false;
    }
    atlas_program = program;
    atlas_program_failed = false;
    // quads_draw_as_bitmaps loops up to these two limits, so they have to be read before it runs.
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &texture_units);
    glGetIntegerv(GL_MAX_CLIP_PLANES, &clip_planes);
    atlas_texel_scale = glGetUniformLocation(program, "texel_scale");
    atlas_colour = glGetUniformLocation(program, "colour");
    atlas_window_map = glGetUniformLocation(program, "window_map");
    // glUniform1i writes to the program in use, so the new one is made current for a moment and
    // the caller's is put back. The sampler stays on unit 0, where print_from_atlas binds the
    // atlas.
    GLint in_use = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &in_use);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "glyphs"), 0);
    glUseProgram(static_cast<GLuint>(in_use));
    return true;
}

bool qel_gltext::quads_draw_as_bitmaps()
{
    // What glBitmap's fragments go through and a quad's would not, or the other way round: a
    // shader program or texturing on any unit, fog, and what only polygons meet (culling, polygon
    // modes of either face, stipple, smoothing, user clip planes).
    GLint render_mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &render_mode);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    GLint polygon_mode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygon_mode);
    // Depth testing rules quads out because the vertex shader gives them a fixed depth of 0
    // instead of the raster position's. A current program also ends here, which is why
    // print_from_atlas can finish with glUseProgram(0) and still restore the caller's state.
    if (render_mode != GL_RENDER || program != 0 || polygon_mode[0] != GL_FILL || polygon_mode[1] != GL_FILL ||
        glIsEnabled(GL_FOG) || glIsEnabled(GL_COLOR_SUM) || glIsEnabled(GL_CULL_FACE) ||
        glIsEnabled(GL_POLYGON_STIPPLE) || glIsEnabled(GL_POLYGON_SMOOTH) || glIsEnabled(GL_DEPTH_TEST)) {
        return false;
    }
    // The extension is asked for first, because glIsEnabled raises a GL error for an enum the
    // context does not know.
    if (GLEW_ARB_fragment_program && (glIsEnabled(GL_FRAGMENT_PROGRAM_ARB) || glIsEnabled(GL_VERTEX_PROGRAM_ARB))) {
        return false;
    }
    for (GLint plane = 0; plane < clip_planes; ++plane) {
        if (glIsEnabled(static_cast<GLenum>(GL_CLIP_PLANE0 + plane))) {
            return false;
        }
    }
    GLint active_unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_unit);
    bool texturing = false;
    // The texture enables belong to the active unit, so each unit is made active in turn until one
    // is found texturing. The caller's unit is restored on both outcomes.
    for (GLint unit = 0; unit < texture_units && !texturing; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        texturing = glIsEnabled(GL_TEXTURE_2D) || glIsEnabled(GL_TEXTURE_1D) || glIsEnabled(GL_TEXTURE_3D) ||
                    glIsEnabled(GL_TEXTURE_CUBE_MAP) || glIsEnabled(GL_TEXTURE_RECTANGLE);
    }
    glActiveTexture(static_cast<GLenum>(active_unit));
    return !texturing;
}

// Returns true when the text is dealt with, and false, with nothing drawn and the raster position
// unmoved, when print_with_font has to use the glBitmap lists.
bool qel_gltext::print_from_atlas(const std::string& codes, const font_atlas& atlas)
{
    // The order counts: make_atlas_program fills in the limits that quads_draw_as_bitmaps needs.
    if (atlas.texture == 0 || atlas.move_lists == 0 || !make_atlas_program() || !quads_draw_as_bitmaps()) {
        return false;
    }
    GLint valid = GL_FALSE;
    glGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    if (valid != GL_TRUE) {
        return true;  // glBitmap draws nothing and leaves the raster position
    }
    GLfloat raster[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The window map below divides by the viewport's width and height.
    if (viewport[2] <= 0 || viewport[3] <= 0) {
        return false;
    }
    // glBitmap draws past the viewport, a quad does not: a text reaching out of it is left to glBitmap.
    float pen = raster[0];
    // This pass runs before any drawing, so a refusal halfway through the text leaves no glyphs
    // for the glBitmap lists to draw a second time. The pen advances over blank glyphs too, as it
    // does in the drawing pass.
    for (const char c : codes) {
        const atlas_glyph& glyph = atlas.glyphs[static_cast<uint8_t>(c)];
        if (glyph.width > 0 && glyph.height > 0) {
            const int x = bitmap_corner(pen, glyph.xorig);
            const int y = bitmap_corner(raster[1], glyph.yorig);
            if (x < viewport[0] || y < viewport[1] || x + glyph.width > viewport[0] + viewport[2] ||
                y + glyph.height > viewport[1] + viewport[3]) {
                return false;
            }
        }
        pen += glyph.advance;
    }
    GLfloat colour[4] = {};
    // glBitmap uses the colour that was current when the raster position was set, not the one
    // current now, so the quads take that colour as well.
    glGetFloatv(GL_CURRENT_RASTER_COLOR, colour);
    GLint active_unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_unit);
    if (active_unit != GL_TEXTURE0) {
        glActiveTexture(GL_TEXTURE0);
    }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glUseProgram(atlas_program);
    // Maps window pixels to clip space without the matrices. With an 800 wide viewport at 0 the
    // scale is 0.0025, so x = 400 gives 400 * 0.0025 - 1 = 0, the middle.
    glUniform4f(atlas_window_map, 2.0f / static_cast<float>(viewport[2]), 2.0f / static_cast<float>(viewport[3]),
                static_cast<float>(viewport[0]), static_cast<float>(viewport[1]));
    glUniform2f(atlas_texel_scale, 1.0f / static_cast<float>(atlas.width), 1.0f / static_cast<float>(atlas.height));
    glUniform4fv(atlas_colour, 1, colour);
    glBegin(GL_QUADS);
    pen = raster[0];
    for (const char c : codes) {
        const atlas_glyph& glyph = atlas.glyphs[static_cast<uint8_t>(c)];
        if (glyph.width > 0 && glyph.height > 0) {
            const auto x = static_cast<float>(bitmap_corner(pen, glyph.xorig));
            const auto y = static_cast<float>(bitmap_corner(raster[1], glyph.yorig));
            const float w = glyph.width;
            const float h = glyph.height;
            const float tx = glyph.x;
            const float ty = glyph.y;
            // x and y are the window position, while z and w carry the texel coordinates to the
            // vertex shader. Quad and glyph have the same size, so one texel covers one pixel.
            glVertex4f(x, y, tx, ty);
            glVertex4f(x + w, y, tx + w, ty);
            glVertex4f(x + w, y + h, tx + w, ty + h);
            glVertex4f(x, y + h, tx, ty + h);
        }
        pen += glyph.advance;
    }
    glEnd();
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    if (active_unit != GL_TEXTURE0) {
        glActiveTexture(static_cast<GLenum>(active_unit));
    }
    // The raster position moves on glyph by glyph, as glBitmap moves it.
    glPushAttrib(GL_LIST_BIT);
    // The list base is shared GL state; the surrounding push and pop give the caller's value back.
    glListBase(atlas.move_lists);
    glCallLists(static_cast<GLsizei>(codes.size()), GL_UNSIGNED_BYTE, codes.data());
    glPopAttrib();
    return true;
}

// Draws codes at the raster position and leaves it after the last glyph. Each byte picks the list
// at base + code, so codes from 0 to 255 all hit one of the 256 lists. An unbuilt size or an empty
// text draws nothing.
void qel_gltext::print_with_font(const std::string& codes, int size)
{
    const auto found = font_lists.find(size);
    if (found == font_lists.end() || codes.empty()) {
        return;
    }
    const auto atlas = atlases.find(size);
    if (atlas != atlases.end() && print_from_atlas(codes, atlas->second)) {
        return;
    }
    glPushAttrib(GL_LIST_BIT);
    glListBase(found->second);
    glCallLists(static_cast<GLsizei>(codes.size()), GL_UNSIGNED_BYTE, codes.data());
    glPopAttrib();
}

void qel_gltext::print(const std::string& text, int size)
{
    // The text is printed as it is: a "%" in it is a character, never a format.
    const std::string codes = window_codes_of_utf8(text, max_printed_codes);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const GLboolean depth_test = glIsEnabled(GL_DEPTH_TEST);
    // Besides keeping text from being hidden, this opens the way to the atlas, as
    // quads_draw_as_bitmaps refuses while the depth test is on.
    glDisable(GL_DEPTH_TEST);
    // An empty bitmap draws nothing and moves the raster position up by 2 pixels. glRasterPos
    // would send coordinates through the matrices; this move is in window pixels.
    glBitmap(0, 0, 0.0f, 0.0f, 0.0f, 2.0f, nullptr);
    print_with_font(codes, size);
    if (depth_test) {
        glEnable(GL_DEPTH_TEST);
    }
    glPopMatrix();
}

// Expects the raster position at the box's lower-left corner: x1 to y2 supply just the width and
// height, and the text is moved from where the raster position stands.
void qel_gltext::print_in_box(const std::string& text, int size, int alignment, float x1, float y1, float x2, float y2)
{
    const std::string codes = window_codes_of_utf8(text, max_printed_codes);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const GLboolean depth_test = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    // Only centred and right-aligned texts need their width; left-aligned ones (often numbers that
    // change every frame) are not measured, which keeps them out of the cache.
    const bool needs_width = size == gui_font_size && (alignment == 1 || alignment == 2);
    const int text_width = needs_width ? get_text_extent(text).width : 0;
    const gl_text_offset offset = gl_text_box_offset(size, alignment, x2 - x1, y2 - y1, text_width);
    // The offset goes in as the bitmap's move, so it counts in window pixels. The box size is used
    // in the same unit.
    glBitmap(0, 0, 0.0f, 0.0f, offset.dx, offset.dy, nullptr);
    print_with_font(codes, size);
    if (depth_test) {
        glEnable(GL_DEPTH_TEST);
    }
    glPopMatrix();
}

// Measures in the GUI font. The cache is keyed by the text alone, so it cannot hold extents of
// other sizes.
gl_text_extent qel_gltext::get_text_extent(const std::string& text)
{
    const auto found = extent_cache.find(text);
    if (found != extent_cache.end()) {
        return found->second;
    }
    const gl_text_extent extent = measure(text, gui_font_size);
    // A full cache is emptied as a whole, which bounds its memory without tracking which texts are
    // in use; those still shown are measured again once.
    if (extent_cache.size() >= extent_cache_limit) {
        extent_cache.clear();
    }
    extent_cache.emplace(text, extent);
    return extent;
}

gl_text_extent qel_gltext::measure(const std::string& text, int size) const
{
    const auto found = font_sizes.find(size);
    if (found == font_sizes.end()) {
        return {};
    }
    gl_text_extent extent;
    // The same cut as in printing, so the width is that of the characters that appear. The cast to
    // uint8_t keeps codes above 127 from becoming negative indexes where char is signed.
    for (const char code : window_codes_of_utf8(text, max_printed_codes)) {
        extent.width += found->second.advances[static_cast<uint8_t>(code)];
    }
    extent.height = found->second.ascent + found->second.descent;
    return extent;
}

int qel_gltext::ascent(int size) const
{
    const auto found = font_sizes.find(size);
    return found == font_sizes.end() ? 0 : found->second.ascent;
}

int qel_gltext::descent(int size) const
{
    const auto found = font_sizes.find(size);
    return found == font_sizes.end() ? 0 : found->second.descent;
}

GLuint qel_gltext::get_list_base(int size) const
{
    const auto found = font_lists.find(size);
    // build_font stores no base of 0, so 0 means that the size was not built.
    return found == font_lists.end() ? 0 : found->second;
}

void print_gl_text(const std::string& text, int size)
{
    // Without a printer instance the text is dropped silently.
    if (qel_gltext* printer = qel_gltext::instance()) {
        printer->print(text, size);
    }
}

void print_gl_text_in_box(const std::string& text, int size, int alignment, float x1, float y1, float x2, float y2)
{
    if (qel_gltext* printer = qel_gltext::instance()) {
        printer->print_in_box(text, size, alignment, x1, y1, x2, y2);
    }
}

// Counts the leading characters whose estimated widths add up to at most limit, without needing a
// font or GL. For "WWW" and a limit of 2 the sum runs 7, 14, 21 against 20 tenths, so the answer
// is 2.
int estimate_fitting_chars(const std::string& text, int limit)
{
    const std::string codes = window_codes_of_utf8(text);
    // Widened before multiplying, so a large limit does not overflow int.
    const long long limit_tenths = static_cast<long long>(limit) * 10;
    long long sum = 0;
    int count = 0;
    for (const char code : codes) {
        sum += estimated_width_tenths(static_cast<unsigned char>(code));
        if (sum > limit_tenths) {
            break;
        }
        ++count;
    }
    return count;
}
