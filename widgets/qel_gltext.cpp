#include "widgets/qel_gltext.h"

#include "shell/frame_values.h"
#include "shell/log.h"

#include <cstring>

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
    if (c != 0 && std::strchr(".:fijlrt", c) != nullptr) {
        return 2;
    }
    return 5;
}

}  // namespace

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

qel_gltext::~qel_gltext()
{
    for (const auto& entry : font_lists) {
        glDeleteLists(entry.second, 256);
    }
    font_lists.clear();
    font_sizes.clear();
    extent_cache.clear();
}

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

void qel_gltext::print_with_font(const std::string& codes, int size)
{
    const auto found = font_lists.find(size);
    if (found == font_lists.end() || codes.empty()) {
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
    glDisable(GL_DEPTH_TEST);
    glBitmap(0, 0, 0.0f, 0.0f, 0.0f, 2.0f, nullptr);
    print_with_font(codes, size);
    if (depth_test) {
        glEnable(GL_DEPTH_TEST);
    }
    glPopMatrix();
}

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
    glBitmap(0, 0, 0.0f, 0.0f, offset.dx, offset.dy, nullptr);
    print_with_font(codes, size);
    if (depth_test) {
        glEnable(GL_DEPTH_TEST);
    }
    glPopMatrix();
}

gl_text_extent qel_gltext::get_text_extent(const std::string& text)
{
    const auto found = extent_cache.find(text);
    if (found != extent_cache.end()) {
        return found->second;
    }
    const gl_text_extent extent = measure(text, gui_font_size);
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
    return found == font_lists.end() ? 0 : found->second;
}

void print_gl_text(const std::string& text, int size)
{
    if (interface_offscreen.load()) {
        return;
    }
    if (qel_gltext* printer = qel_gltext::instance()) {
        printer->print(text, size);
    }
}

void print_gl_text_in_box(const std::string& text, int size, int alignment, float x1, float y1, float x2, float y2)
{
    if (interface_offscreen.load()) {
        return;
    }
    if (qel_gltext* printer = qel_gltext::instance()) {
        printer->print_in_box(text, size, alignment, x1, y1, x2, y2);
    }
}

int estimate_fitting_chars(const std::string& text, int limit)
{
    const std::string codes = window_codes_of_utf8(text);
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
