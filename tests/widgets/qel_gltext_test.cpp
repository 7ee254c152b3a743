// The text printer: character codes, the fitting estimate, placement in boxes, the glyph fonts,
// and printing into an offscreen framebuffer.
#include "widgets/qel_gltext.h"

#include "shell/framebuffer_object.h"
#include "tests/support/gl_test_context.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The test program stands in front of the GL library for the calls that show which way a text was
// drawn (a batch of glyph quads) and whether anything was built or uploaded again.
namespace {
// A text drawn from the texture adds one batch of quads; one drawn with glBitmap lists adds none.
int glyph_quad_batches = 0;
// Counts texture uploads and display lists; one test adds the creation of programs for its own
// duration.
int gl_builds = 0;

// RTLD_NEXT searches the libraries loaded after the test program, so it finds the GL library's
// function and not the one defined here, which would call itself for ever.
template <typename function>
function next_gl(const char* name)
{
    return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
// With C linkage and the exact GL signature this definition takes the calls meant for the library.
// The real function is looked up at the first call and kept.
void glBegin(GLenum mode)
{
    static const auto next = next_gl<void (*)(GLenum)>("glBegin");
    // Other primitives are passed on uncounted, since only quads show that glyphs came from the
    // texture.
    glyph_quad_batches += mode == GL_QUADS ? 1 : 0;
    next(mode);
}
// The pointer type is taken from the GL header's own declaration, so the forwarded call cannot
// differ from it.
void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                  GLenum type, const void* data)
{
    static const auto next = next_gl<decltype(&glTexImage2D)>("glTexImage2D");
    ++gl_builds;
    next(target, level, internal, w, h, border, format, type, data);
}
void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                     const void* data)
{
    static const auto next = next_gl<decltype(&glTexSubImage2D)>("glTexSubImage2D");
    ++gl_builds;
    next(target, level, x, y, w, h, format, type, data);
}
// A display list counts as a build, because compiling glyphs again in each frame is as much to be
// avoided as uploading them.
void glNewList(GLuint list, GLenum mode)
{
    static const auto next = next_gl<decltype(&glNewList)>("glNewList");
    ++gl_builds;
    next(list, mode);
}
}

namespace {

// ---- Character codes -------------------------------------------------------------------------

TEST(window_codes, utf8_text_becomes_code_page_codes)
{
    struct row {
        std::string text;
        std::string codes;
    };
    // Bytes that are not valid UTF-8 pass through unchanged, while a valid character without a
    // code becomes one question mark, however many bytes it had: three and four bytes give two
    // marks. The last text has five bytes but ends at its zero byte.
    const row rows[] = {
        {"50%", "50%"},
        {"caf\xC3\xA9 \xC3\x84", "caf\xE9 \xC4"},   // Latin-1 letters
        {"\xE2\x82\xAC \xE2\x80\x94", "\x80 \x97"}, // euro sign, em dash
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "??"},     // outside the code page
        {"\xE9t\xE9", "\xE9t\xE9"},                 // Latin-1 bytes pass through
        {"a\xC3", "a\xC3"},                         // cut sequence
        {"\xC0\xAF", "\xC0\xAF"},                   // overlong form
        {"\xED\xA0\x80", "\xED\xA0\x80"},           // surrogate
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(window_codes_of_utf8(r.text), r.codes) << r.text;
    }
    EXPECT_EQ(window_codes_of_utf8(std::string(300, 'x'), 255), std::string(255, 'x'));
    // The limit counts codes and not bytes: of three letters in six bytes, two are kept.
    EXPECT_EQ(window_codes_of_utf8("\xC3\xA4\xC3\xA4\xC3\xA4", 2), "\xE4\xE4");
    // The way back: each code is turned into its character, written as UTF-8 and must give the
    // same code again.
    for (int code = 0; code < 256; ++code) {
        const char32_t c = unicode_of_window_code(static_cast<uint8_t>(code));
        // A zero would end the text, and codes that map to the control characters 0x80 to 0x9F are
        // left out.
        if (c == 0 || (c >= 0x80 && c < 0xA0)) {
            continue;
        }
        std::string utf8;
        // Encodes by hand so that the check does not lean on the code it tests. 0xE9 takes two
        // bytes: 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The euro sign 0x20AC takes three: 0xE2,
        // 0x82, 0xAC. No character of the code page needs four.
        if (c < 0x80) {
            utf8 = std::string(1, static_cast<char>(c));
        } else if (c < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        }
        EXPECT_EQ(window_codes_of_utf8(utf8), std::string(1, static_cast<char>(code))) << code;
    }
}

TEST(estimate_fitting_chars, counts_the_characters_within_the_limit)
{
    struct row {
        std::string text;
        int limit;
        int expected;
    };
    // The limit is a width and not a number of characters: four narrow letters fit into 1, while
    // of four wide ones only two fit into 2. A negative limit fits nothing, and a generous one
    // gives the whole length.
    const row rows[] = {
        {"WWWW", 2, 2},
        {"iiii", 1, 4},
        {" ", 1, 0},
        {"", 5, 0},
        {"IIIII", 1, 5},  // exactly the limit still fits
        {"AB", 1, 1},
        {"Hello world", 3, 5},
        {"\xC3\xA4\xC3\xA4\xC3\xA4", 1, 2},  // one character per letter, not per byte
        {"abc", -1, 0},
        {"abc", 100, 3},
    };
    for (const row& r : rows) {
        EXPECT_EQ(estimate_fitting_chars(r.text, r.limit), r.expected) << r.text << " / " << r.limit;
    }
}

TEST(gl_text_box_offset, places_texts_in_boxes)
{
    struct row {
        int size;
        int alignment;
        float box_width;
        float box_height;
        int text_width;
        float dx;
        float dy;
    };
    // Size 8 is centred vertically: (20 - 8) / 2 = 6. Alignment 1 gives (100 - 40) / 2 = 30 and
    // alignment 2 gives 100 - 40 - 4 = 56. Where the box leaves no room the offset is 4, as for a
    // text of 40 in a box of 30. Alignment 7 is treated like 0, and the larger sizes get 4 both
    // ways.
    const row rows[] = {
        {8, 1, 100, 20, 40, 30, 6},  {8, 1, 30, 20, 40, 4, 6},  {8, 1, 40, 6, 40, 4, 4},
        {8, 2, 100, 20, 40, 56, 6},  {8, 2, 30, 8, 40, 4, 4},   {8, 0, 100, 20, 40, 4, 6},
        {8, 7, 100, 21, 40, 4, 6.5}, {16, 1, 100, 40, 40, 4, 4}, {20, 2, 100, 40, 40, 4, 4},
    };
    for (const row& r : rows) {
        const gl_text_offset offset = gl_text_box_offset(r.size, r.alignment, r.box_width, r.box_height, r.text_width);
        EXPECT_FLOAT_EQ(offset.dx, r.dx) << r.size << " " << r.alignment << " " << r.box_width;
        EXPECT_FLOAT_EQ(offset.dy, r.dy) << r.size << " " << r.alignment << " " << r.box_height;
    }
}

// ---- Glyph fonts -----------------------------------------------------------------------------

int lit_pixels(const glyph_bitmap& glyph)
{
    int count = 0;
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            count += glyph.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

TEST(glyph_font, sizes_have_their_line_heights_and_glyphs_stay_inside_the_line)
{
    struct row {
        int size;
        int line_height_min;
        int line_height_max;
        int cap_height_min;
        int cap_height_max;
    };
    // Size 8 is an 11-pixel em (capitals 8 pixels high); the others are line heights.
    const row rows[] = {{8, 12, 14, 7, 9}, {16, 15, 17, 10, 12}, {20, 19, 21, 12, 14}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.size);
        glyph_font font;
        std::string error;
        ASSERT_TRUE(rasterize_glyph_font(qel_gltext::font_request(r.size), font, error)) << error;
        EXPECT_GE(font.line_height(), r.line_height_min);
        EXPECT_LE(font.line_height(), r.line_height_max);
        // H has a flat foot and no overhang, so its bitmap height is the height of the capitals.
        const glyph_bitmap& capital = font.glyphs['H'];
        EXPECT_GE(capital.height, r.cap_height_min);
        EXPECT_LE(capital.height, r.cap_height_max);
        EXPECT_FLOAT_EQ(capital.yorig, 0.0f);  // sits on the baseline
        // A blank has no bitmap but must still move the pen.
        EXPECT_EQ(font.glyphs[' '].width, 0);
        EXPECT_GT(font.glyphs[' '].advance, 0);
        EXPECT_GT(lit_pixels(font.glyphs[0x80]), 0);  // euro sign
        EXPECT_GT(lit_pixels(font.glyphs[0xE9]), 0);  // e acute
        // The check starts at the blank; the control codes before it are not looked at.
        for (int code = 0x20; code < 256; ++code) {
            const glyph_bitmap& glyph = font.glyphs[static_cast<size_t>(code)];
            // Each row is padded to whole bytes: a glyph 9 pixels wide needs (9 + 7) / 8 = 2 bytes
            // a row.
            ASSERT_EQ(glyph.bits.size(), static_cast<size_t>((glyph.width + 7) / 8 * glyph.height)) << code;
            if (glyph.width == 0) {
                continue;
            }
            // yorig is the height of the baseline above the bitmap's lower edge, as glBitmap takes
            // it. The top therefore lies height - yorig above the baseline and the bottom at
            // -yorig. One pixel of rounding is allowed on each side.
            EXPECT_LE(glyph.height - glyph.yorig, font.ascent + 1) << code;
            EXPECT_GE(-glyph.yorig, -font.descent - 1) << code;
            // Horizontally a glyph may begin one pixel before the pen and reach two past its
            // advance, as slanted or rounded letters do.
            EXPECT_GE(-glyph.xorig, -1.0f) << code;
            EXPECT_LE(glyph.width - glyph.xorig, glyph.advance + 2.0f) << code;
        }
        // The width of a text is the sum of its advances, with no kerning between the letters.
        EXPECT_EQ(font.width_of("HH"), 2 * capital.advance);
    }
}

TEST(glyph_font, larger_sizes_are_heavy)
{
    glyph_font bold;
    glyph_font regular;
    std::string error;
    glyph_font_request request = qel_gltext::font_request(16);
    ASSERT_TRUE(rasterize_glyph_font(request, bold, error)) << error;
    // Same size, other font file: whatever differs in the number of lit pixels comes from the
    // weight of the face.
    request.font_file = qel_gltext::font_request(8).font_file;
    ASSERT_TRUE(rasterize_glyph_font(request, regular, error)) << error;
    // The bold H must have over a quarter more lit pixels, so a slightly darker rendering does not
    // pass for bold.
    EXPECT_GT(lit_pixels(bold.glyphs['H']), lit_pixels(regular.glyphs['H']) * 5 / 4);
}

TEST(glyph_font, a_missing_font_file_is_an_error)
{
    glyph_font font;
    // A mark that shows whether a failed call writes into the caller's font.
    font.ascent = 77;
    std::string error;
    EXPECT_FALSE(rasterize_glyph_font({"/nonexistent/font.ttf", 11, false}, font, error));
    EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos) << error;
    EXPECT_EQ(font.ascent, 77);
    // Here the file exists and only the size of 0 is wrong, so the size has to be checked too.
    EXPECT_FALSE(rasterize_glyph_font({qel_gltext::font_request(8).font_file, 0, false}, font, error));
}

// ---- Printing --------------------------------------------------------------------------------

struct pixel_box {
    // The limits start inside out, so the first lit pixel sets all four. With a count of 0 they
    // mean nothing, which is why tests check the count first.
    int count = 0;
    int x1 = 1 << 20;  // inclusive
    int y1 = 1 << 20;
    int x2 = -1;  // exclusive
    int y2 = -1;
};

// Draws into a framebuffer object of 256 x 64 pixels, so the results do not depend on a window.
class gltext_test : public gl_test {
protected:
    static constexpr int width = 256;
    static constexpr int height = 64;

    void SetUp() override
    {
        gl_test::SetUp();
        // A skip in the base class only leaves its own SetUp. Without this check the code below
        // would call GL with no context.
        if (IsSkipped()) {
            return;
        }
        color = std::make_unique<Renderbuffer>(GL_RGBA8, width, height);
        fbo = std::make_unique<FramebufferObject>();
        fbo->attach_renderbuffer(color->get_id());
        fbo->bind();
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel, with the origin at the lower left, so positions given to GL and
        // pixels read back use the same numbers.
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        printer = std::make_unique<qel_gltext>();
        clear();
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            // The GL objects must be freed while the context still exists, so all of them go
            // before the base class's TearDown. The framebuffer is unbound before it is deleted.
            printer.reset();
            FramebufferObject::disable();
            fbo.reset();
            color.reset();
        }
        gl_test::TearDown();
    }

    void clear()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // GL copies the current colour when a raster position is set, so white has to be in place
        // before a test calls glWindowPos.
        glColor4f(1, 1, 1, 1);
    }

    pixel_box lit_box()
    {
        glFinish();
        const std::vector<uint8_t> pixels = read_framebuffer_pixels(0, 0, width, height, GL_RGBA);
        pixel_box box;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Looks at the red channel only. Row 0 is the lowest one, as GL returns it, so y
                // grows upwards like the raster position.
                if (pixels[static_cast<size_t>((y * width + x) * 4)] > 128) {
                    ++box.count;
                    box.x1 = std::min(box.x1, x);
                    box.y1 = std::min(box.y1, y);
                    box.x2 = std::max(box.x2, x + 1);
                    box.y2 = std::max(box.y2, y + 1);
                }
            }
        }
        return box;
    }

    // GL keeps this position in window coordinates, which are pixels of the framebuffer here.
    static void raster_position(float& x, float& y)
    {
        GLfloat position[4] = {};
        glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
        x = position[0];
        y = position[1];
    }

    std::unique_ptr<Renderbuffer> color;
    std::unique_ptr<FramebufferObject> fbo;
    std::unique_ptr<qel_gltext> printer;
};

TEST_F(gltext_test, each_size_draws_inside_its_extent_and_moves_the_raster_by_it)
{
    // The text has capitals, descenders, a percent sign and a letter of two bytes, so both edges
    // of the line and the conversion to codes are used.
    const std::string text = "Hxg%Wy\xC3\xA9";
    for (const int size : {8, 16, 20}) {
        SCOPED_TRACE(size);
        clear();
        const gl_text_extent extent = printer->measure(text, size);
        ASSERT_GT(extent.width, 0);
        EXPECT_EQ(extent.height, printer->ascent(size) + printer->descent(size));
        glWindowPos2i(10, 20);
        print_gl_text(text, size);
        float x = 0;
        float y = 0;
        raster_position(x, y);
        EXPECT_FLOAT_EQ(x, 10.0f + extent.width);
        // The printer moves up by 2 before it draws, so a start at 20 gives a baseline of 22, and
        // the raster position stays on it.
        EXPECT_FLOAT_EQ(y, 22.0f);

        const pixel_box lit = lit_box();
        const int baseline = 22;
        ASSERT_GT(lit.count, 0);
        EXPECT_GE(lit.x1, 10 - 1);
        EXPECT_LE(lit.x2, 10 + extent.width + 1);
        // The text must also fill most of its extent; a measure that is far too wide would pass
        // the checks before this one.
        EXPECT_GT(lit.x2, 10 + extent.width * 8 / 10);
        EXPECT_GE(lit.y1, baseline - printer->descent(size));
        EXPECT_LT(lit.y1, baseline);  // descenders
        EXPECT_LE(lit.y2, baseline + printer->ascent(size));
        EXPECT_GE(lit.y2, baseline + printer->ascent(size) * 6 / 10);
    }
    // The extent without a size is that of size 8.
    EXPECT_EQ(printer->get_text_extent(text).width, printer->measure(text, 8).width);
    EXPECT_EQ(printer->get_text_extent(text).height, printer->measure(text, 8).height);
}

TEST_F(gltext_test, texts_in_boxes_are_aligned_and_stay_inside)
{
    const std::string text = "Centre me";
    const int text_width = printer->get_text_extent(text).width;
    // The bounds make sure that the text fits into the 200 pixels with its margins, so the rows
    // below need only the formulas for a text with room.
    ASSERT_GT(text_width, 20);
    ASSERT_LT(text_width, 150);
    struct row {
        int alignment;
        float pen_x;
    };
    // Box (0, 0)-(200, 30) with its lower-left corner at pixel (20, 10): the text's baseline lies
    // (30 - 8) / 2 = 11 pixels up.
    const row rows[] = {
        {0, 20 + 4.0f},
        {1, 20 + (200 - text_width) / 2.0f},
        {2, 20 + 200.0f - text_width - 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.alignment);
        clear();
        glWindowPos2i(20, 10);
        print_gl_text_in_box(text, 8, r.alignment, 0, 0, 200, 30);
        float x = 0;
        float y = 0;
        raster_position(x, y);
        EXPECT_FLOAT_EQ(x, r.pen_x + text_width);
        // The corner at 10 plus the 11 pixels of the centring.
        EXPECT_FLOAT_EQ(y, 21.0f);
        const pixel_box lit = lit_box();
        ASSERT_GT(lit.count, 0);
        EXPECT_GE(lit.x1, static_cast<int>(r.pen_x) - 1);
        EXPECT_LE(lit.x2, static_cast<int>(r.pen_x) + text_width + 2);
        EXPECT_GE(lit.y1, 21 - printer->descent(8));
        EXPECT_LE(lit.y2, 21 + printer->ascent(8));
        // Besides lying near the pen, the pixels must stay inside the box, which ends at 20 + 200
        // and 10 + 30.
        EXPECT_GE(lit.x1, 20);
        EXPECT_LE(lit.x2, 220);
        EXPECT_GE(lit.y1, 10);
        EXPECT_LE(lit.y2, 40);
    }

    // Large sizes sit 4 pixels in from the corner whatever the alignment.
    clear();
    glWindowPos2i(20, 10);
    print_gl_text_in_box(text, 20, 1, 0, 0, 200, 30);
    float x = 0;
    float y = 0;
    raster_position(x, y);
    // Four pixels in from the corner (20, 10) is (24, 14), although centring was asked for.
    EXPECT_FLOAT_EQ(x, 24.0f + printer->measure(text, 20).width);
    EXPECT_FLOAT_EQ(y, 14.0f);
}

TEST_F(gltext_test, texts_print_literally)
{
    struct row {
        std::string text;
        std::string literal;
    };
    // The percent signs must come out as they are. Were a text taken for a printf format, these
    // rows would read arguments that do not exist, and %n would even write to memory. The last row
    // is cut to 255 codes.
    const row rows[] = {
        {"50%", "50%"},
        {"%d%%", "%d%%"},
        {"%s%n%s", "%s%n%s"},
        {"\xE2\x82\xAC" "5", "\x80" "5"},
        {std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.literal.substr(0, 10));
        clear();
        glWindowPos2i(2, 20);
        print_gl_text(r.text, 8);
        float x = 0;
        float y = 0;
        raster_position(x, y);
        int expected = 0;
        for (const char code : r.literal) {
            // Each code is measured alone as a single byte. A byte such as 0x80 is not valid UTF-8
            // and passes through as a code, so this measures the glyph itself.
            expected += printer->measure(std::string(1, code), 8).width;
        }
        // The raster position moves on even where the text has left the framebuffer, so the long
        // text can be checked in the same way.
        EXPECT_FLOAT_EQ(x, 2.0f + expected);
        EXPECT_GT(lit_box().count, 0);
    }
    // The sign at the end is drawn: pixels reach past "50".
    clear();
    glWindowPos2i(2, 20);
    print_gl_text("50%", 8);
    // The first 2 is where the text starts; the second asks for pixels clearly beyond the digits.
    EXPECT_GT(lit_box().x2, 2 + printer->measure("50", 8).width + 2);
}

// Text comes from the glyph texture where the caller's state lets a textured quad set the pixels
// glBitmap sets, and from the glBitmap lists elsewhere. Each row draws a text with the font's own
// lists (glBitmap itself) and then with the printer, in the same state, and compares every pixel
// and where the raster position ends up.
TEST_F(gltext_test, the_glyph_texture_sets_the_pixels_glbitmap_sets)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A grey texel darkens whatever is drawn with this texture, so a text that wrongly picks it up
    // differs in its pixels.
    const GLubyte grey[4] = {128, 128, 128, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
    // The default filter wants mipmaps, and without them GL would treat the texture as incomplete
    // and not apply it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Keeps the points with x - 128 >= 0. The text of that row starts at x = 100, so the plane
    // would cut quads, while the pixels of a bitmap are not clipped by it.
    const GLdouble right_half[4] = {1, 0, 0, -128};
    // A program of the caller's, in use when the printer prints its first text.
    const char* swap_red_and_blue = "void main() { gl_FragColor = gl_Color.bgra; }";
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &swap_red_and_blue, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // The shader is only marked for deletion; it lives on as long as the program it is attached
    // to.
    glDeleteShader(shader);

    struct row {
        const char* what;
        int size;
        float x, y;     // raster position
        int alignment;  // -1: print, else print_in_box with that alignment in a box 200 x 20
        std::function<void()> state;
        bool from_texture;
        bool drawn;
    };
    // The rows with true for from_texture must be drawn as one batch of quads, the others must
    // fall back to the lists. Both kinds have to match glBitmap pixel for pixel. The fractional
    // positions matter because glBitmap rounds down: 7.9999 starts at pixel 7, and a quad has to
    // choose the same one.
    const row rows[] = {
        {"a shader program in use", 8, 10, 20, -1, [program] { glUseProgram(program); }, false, true},
        {"plain", 8, 10, 20, -1, [] {}, true, true},
        {"fractional position", 16, 3.5f, 12.25f, -1, [] {}, true, true},
        {"at the rounding edges, blended", 20, 7.9999f, 9.99995f, -1,
         [] {
             glEnable(GL_BLEND);
             glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
             glColor4f(1.0f, 0.8f, 0.6f, 0.5f);
         },
         true, true},
        {"added colour", 8, 20, 30, -1,
         [] {
             // Adding shows a pixel that is set twice: blue would be 0.6 after one pass and reach
             // 1 after two.
             glEnable(GL_BLEND);
             glBlendFunc(GL_ONE, GL_ONE);
             glColor4f(0.3f, 0.9f, 0.1f, 1.0f);
         },
         true, true},
        {"scissor through the text", 16, 10, 20, -1,
         [] {
             glEnable(GL_SCISSOR_TEST);
             // The baseline is at 20 + 2 = 22, so only the six rows above it remain, and 40
             // columns of them.
             glScissor(30, 22, 40, 6);
         },
         true, true},
        {"viewport moved and odd sized", 8, 40, 30, -1, [] { glViewport(3, 5, 237, 51); }, true, true},
        {"alpha test, colour mask and XOR", 8, 10, 20, -1,
         [] {
             glEnable(GL_ALPHA_TEST);
             glAlphaFunc(GL_GREATER, 0.6f);
             glColor4f(1.0f, 0.8f, 0.6f, 0.7f);
             glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
             glEnable(GL_COLOR_LOGIC_OP);
             // XOR undoes itself, so a pixel drawn twice would show the background again.
             glLogicOp(GL_XOR);
         },
         true, true},
        {"texture bound, another unit active", 16, 10, 20, -1,
         [texture] {
             glBindTexture(GL_TEXTURE_2D, texture);
             // The texture is bound on the first unit while the second is active, so the printer
             // must put back the active unit as well as the binding.
             glActiveTexture(GL_TEXTURE1);
         },
         true, true},
        {"centred in a box", 8, 2, 5, 1, [] { glColor4f(1.0f, 0.8f, 0.6f, 0.75f); }, true, true},
        {"right-aligned in a box", 8, 2, 5, 2, [] {}, true, true},
        {"starting left of the viewport", 8, -6, 20, -1, [] {}, false, true},
        {"running out at the right", 20, 240, 30, -1, [] {}, false, true},
        {"beside a smaller viewport", 8, 150, 20, -1, [] { glViewport(0, 0, 128, 64); }, false, true},
        {"texturing", 8, 10, 20, -1,
         [texture] {
             glBindTexture(GL_TEXTURE_2D, texture);
             glEnable(GL_TEXTURE_2D);
         },
         false, true},
        {"texturing on another unit", 8, 10, 20, -1,
         [texture] {
             glActiveTexture(GL_TEXTURE1);
             glBindTexture(GL_TEXTURE_2D, texture);
             glEnable(GL_TEXTURE_2D);
             // The first unit is active again, so looking at the active unit alone would miss that
             // texturing is on elsewhere.
             glActiveTexture(GL_TEXTURE0);
         },
         false, true},
        {"polygon stipple", 8, 10, 20, -1, [] { glEnable(GL_POLYGON_STIPPLE); }, false, true},
        {"clip plane", 16, 100, 20, -1,
         [&right_half] {
             glClipPlane(GL_CLIP_PLANE0, right_half);
             glEnable(GL_CLIP_PLANE0);
         },
         false, true},
        {"back faces as lines", 8, 10, 20, -1,
         [] {
             // With clockwise fronts, quads wound the other way are back faces and would be drawn
             // as outlines. A bitmap is no polygon and is not affected.
             glFrontFace(GL_CW);
             glPolygonMode(GL_BACK, GL_LINE);
         },
         false, true},
        {"raster position not valid", 8, 0, 0, -1, [] { glRasterPos2f(-10, 20); }, false, false},
    };
    const std::string text = "Qg|%W\xC3\xA9 j,1";
    // The lists are called with codes and not UTF-8, so the direct path needs the same conversion
    // the printer makes.
    const std::string codes = window_codes_of_utf8(text);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> pixels[2];
        float moved[2][2] = {};
        int quads = 0;
        for (int path = 0; path < 2; ++path) {
            glClearColor(0.25f, 0.5f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            // Saves the attributes a row is about to change, so that each path and each row starts
            // from the same state.
            glPushAttrib(GL_ALL_ATTRIB_BITS);
            glColor4f(1.0f, 0.8f, 0.6f, 1.0f);
            glWindowPos2f(r.x, r.y);
            // This runs after the raster position is set. glBitmap draws with the colour taken at
            // that moment, so a colour set by the row must not show, and the quads have to use the
            // raster colour too.
            r.state();
            if (path == 0) {
                // glBitmap itself: the move the printer makes first, then the font's lists.
                gl_text_offset offset{0.0f, 2.0f};
                if (r.alignment >= 0) {
                    offset = gl_text_box_offset(r.size, r.alignment, 200, 20, printer->get_text_extent(text).width);
                }
                // A bitmap of no size draws nothing but still moves the raster position. Setting a
                // new position with glWindowPos instead would take the current colour again and
                // make an invalid position valid.
                glBitmap(0, 0, 0.0f, 0.0f, offset.dx, offset.dy, nullptr);
                // Only the list base changes here, and this attribute group holds it.
                glPushAttrib(GL_LIST_BIT);
                // glCallLists adds the base to each byte, so a code selects the list of its glyph
                // directly.
                glListBase(printer->get_list_base(r.size));
                glCallLists(static_cast<GLsizei>(codes.size()), GL_UNSIGNED_BYTE, codes.data());
                glPopAttrib();
            } else {
                GLint before[3] = {};
                // These three are compared after printing because the printer needs a program and
                // a texture of its own when it draws quads.
                glGetIntegerv(GL_CURRENT_PROGRAM, &before[0]);
                glGetIntegerv(GL_ACTIVE_TEXTURE, &before[1]);
                glGetIntegerv(GL_TEXTURE_BINDING_2D, &before[2]);
                const int quads_before = glyph_quad_batches;
                if (r.alignment < 0) {
                    print_gl_text(text, r.size);
                } else {
                    print_gl_text_in_box(text, r.size, r.alignment, 0, 0, 200, 20);
                }
                quads = glyph_quad_batches - quads_before;
                GLint after[3] = {};
                glGetIntegerv(GL_CURRENT_PROGRAM, &after[0]);
                glGetIntegerv(GL_ACTIVE_TEXTURE, &after[1]);
                glGetIntegerv(GL_TEXTURE_BINDING_2D, &after[2]);
                EXPECT_TRUE(std::equal(before, before + 3, after)) << "the printer changed the caller's state";
            }
            // Must be read before the attributes are popped, since the pop also restores the
            // raster position.
            raster_position(moved[path][0], moved[path][1]);
            glPopAttrib();
            glUseProgram(0);  // not part of the attributes
            glFinish();
            pixels[path] = read_framebuffer_pixels(0, 0, width, height, GL_RGBA);
        }
        EXPECT_TRUE(pixels[0] == pixels[1]);
        // Compared exactly and without a tolerance: a caller that prints one text after another
        // must end up at the same place on either path.
        EXPECT_EQ(moved[0][0], moved[1][0]);
        EXPECT_EQ(moved[0][1], moved[1][1]);
        EXPECT_EQ(quads, r.from_texture ? 1 : 0);
        bool drawn = false;
        for (size_t i = 0; i < pixels[0].size(); i += 4) {
            // The background (0.25, 0.5, 0) reads back as the bytes 64, 128, 0.
            drawn = drawn || pixels[0][i] != 64 || pixels[0][i + 1] != 128 || pixels[0][i + 2] != 0;
        }
        // Guards against two empty pictures that agree. Only the last row may stay empty: its
        // position lies outside the view, which makes it invalid, and GL ignores bitmaps then.
        EXPECT_EQ(drawn, r.drawn);
    }
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A text printed every frame draws from what was built with the font: nothing is made or uploaded again.
TEST_F(gltext_test, printing_again_builds_and_uploads_nothing)
{
    // Whatever is made at the first print is made here, before the counting starts.
    glWindowPos2i(10, 20);
    print_gl_text("warm up", 8);
    // Static, because a lambda that stands in for a plain function pointer cannot capture
    // anything.
    static PFNGLCREATEPROGRAMPROC create_program = nullptr;
    create_program = __glewCreateProgram;
    // GLEW calls this function through a pointer, so the pointer is replaced for a while instead
    // of defining the function as above.
    __glewCreateProgram = [] {
        ++gl_builds;
        return create_program();
    };
    gl_builds = 0;
    const int quads_before = glyph_quad_batches;
    for (int frame = 0; frame < 50; ++frame) {
        for (const int size : {8, 16, 20}) {
            glWindowPos2i(10, 20);
            // The text changes with every frame, so a result kept from an earlier text cannot make
            // the test pass.
            print_gl_text("Frame " + std::to_string(frame), size);
        }
    }
    // The pointer is global, so it has to be put back for the tests that follow.
    __glewCreateProgram = create_program;
    EXPECT_EQ(gl_builds, 0);
    // 50 frames with 3 sizes each, one batch per text.
    EXPECT_EQ(glyph_quad_batches - quads_before, 150);
}

TEST_F(gltext_test, a_size_not_built_draws_nothing)
{
    // Sizes 8, 16 and 20 are the ones built; another size has the list base 0 and must not be
    // drawn with lists that belong to someone else.
    EXPECT_EQ(printer->get_list_base(12), 0u);
    glWindowPos2i(10, 20);
    print_gl_text("Hello", 12);
    glWindowPos2i(10, 20);
    print_gl_text_in_box("Hello", 12, 1, 0, 0, 100, 20);
    EXPECT_EQ(lit_box().count, 0);
    EXPECT_EQ(printer->measure("Hello", 12).width, 0);
}

TEST_F(gltext_test, printing_keeps_the_callers_state)
{
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A translation, so that a printer which loads its own matrix and does not restore it is
    // noticed.
    glTranslatef(3, 4, 0);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glWindowPos2i(10, 20);
    print_gl_text("depth", 8);
    glWindowPos2i(10, 20);
    print_gl_text_in_box("depth", 8, 1, 0, 0, 100, 20);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat matrix[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    // Matrices are stored by columns, so elements 12 and 13 hold the translation in x and y.
    EXPECT_FLOAT_EQ(matrix[12], 3.0f);
    EXPECT_FLOAT_EQ(matrix[13], 4.0f);
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    GLint list_base = -1;
    glGetIntegerv(GL_LIST_BASE, &list_base);
    // Drawing with lists sets a base; it must be back at GL's default for callers that use lists
    // themselves.
    EXPECT_EQ(list_base, 0);
    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();
}

TEST_F(gltext_test, the_printer_is_process_wide_and_frees_its_lists)
{
    EXPECT_EQ(qel_gltext::instance(), printer.get());
    std::vector<GLuint> bases;
    for (const int size : {8, 16, 20}) {
        const GLuint base = printer->get_list_base(size);
        ASSERT_NE(base, 0u) << size;
        // Each size has 256 lists, one for each code; the first and the last stand for the range.
        EXPECT_TRUE(glIsList(base) && glIsList(base + 255)) << size;
        // Kept aside because the printer cannot be asked for them once it is gone.
        bases.push_back(base);
    }
    // TearDown resets the pointer again, which does nothing on an empty one.
    printer.reset();
    EXPECT_EQ(qel_gltext::instance(), nullptr);
    for (const GLuint base : bases) {
        EXPECT_FALSE(glIsList(base) || glIsList(base + 255));
    }
    // Without a printer the operations draw nothing.
    glWindowPos2i(10, 20);
    print_gl_text("Hello", 8);
    print_gl_text_in_box("Hello", 8, 1, 0, 0, 100, 20);
    EXPECT_EQ(lit_box().count, 0);
}

TEST_F(gltext_test, the_extent_cache_holds_centred_texts_and_stays_bounded)
{
    glWindowPos2i(10, 20);
    print_gl_text_in_box("0.1234", 8, 0, 0, 0, 100, 20);
    EXPECT_EQ(printer->extent_cache_size(), 0u);  // left-aligned texts are not measured
    print_gl_text_in_box("label", 8, 1, 0, 0, 100, 20);
    // Same text, other alignment: the cached extent is used again and no second entry appears.
    print_gl_text_in_box("label", 8, 2, 0, 0, 100, 20);
    EXPECT_EQ(printer->extent_cache_size(), 1u);
    // Every number is a different text, so the cache is offered more entries than it may hold.
    for (size_t i = 0; i < qel_gltext::extent_cache_limit + 10; ++i) {
        printer->get_text_extent(std::to_string(i));
    }
    EXPECT_LE(printer->extent_cache_size(), qel_gltext::extent_cache_limit);
    // Whether or not the entry for this text was dropped meanwhile, the width must be right.
    EXPECT_EQ(printer->get_text_extent("label").width, printer->measure("label", 8).width);
}

}  // namespace
