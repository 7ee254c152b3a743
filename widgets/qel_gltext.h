#pragma once
// The text printer of the main canvas: bitmap fonts in OpenGL display lists, one run of 256 lists
// (one per 8-bit character code) per pixel size, and the same glyphs in one texture per size. A
// text is drawn from the texture, one textured quad per character, with the pixels glBitmap would
// set; the lists move the raster position on as glBitmap does. (Text drawn by glBitmap was the
// costliest part of the interface on a software rasteriser.) Where the caller's state would make a
// quad's pixels differ from glBitmap's (a shader program in use, texturing on any unit, fog, clip
// planes, polygon modes, stipple or culling, another render mode, a text reaching out of the
// viewport) the text is drawn by the lists themselves.
// The GL initialisation creates the one printer of the program and the shutdown deletes it;
// everything runs on the GUI thread with the main canvas's GL context current.
//
// Texts are UTF-8. They are printed in the 8-bit codes of the Windows Western code page (Latin-1
// plus the typographic characters of 0x80..0x9F, see glyph_rasterizer.h); any other character
// prints as "?". A character here is one code point of the text.
//
// Sizes: 8 is the default GUI font (DejaVu Sans with an 11-pixel em); any other size is a font
// whose line is that many pixels high, bold from 9 pixels up (the program builds 16 and 20).

#include "shell/process_wide.h"
#include "widgets/glyph_rasterizer.h"

#include <GL/glew.h>

#include <array>
#include <map>
#include <string>

struct gl_text_extent {
    int width = 0;
    int height = 0;
};

// How far print_gl_text_in_box moves the raster position from a box's lower-left corner, in pixels.
struct gl_text_offset {
    float dx = 0.0f;
    float dy = 0.0f;
};

// The move for a text of the given measured width (used for size 8 only) in a box of the given
// pixel size. Alignment 1 centres, 2 aligns right, any other value aligns left.
gl_text_offset gl_text_box_offset(int size, int alignment, float box_width, float box_height, int text_width);

class qel_gltext : public process_wide<qel_gltext> {
public:
    // Builds the fonts of sizes 8, 16 and 20.
    qel_gltext();
    // Deletes the lists and textures of every built size.
    ~qel_gltext();
    qel_gltext(const qel_gltext&) = delete;
    qel_gltext& operator=(const qel_gltext&) = delete;

    // Makes the 256 lists of one size; a size built already stays as it is. A font that cannot be
    // made is logged and leaves the size without lists (printing with it draws nothing).
    void build_font(int size);

    // Prints at the current raster position, 2 pixels above it.
    void print(const std::string& text, int size);
    // Prints inside the pixel box x1, y1 - x2, y2 whose lower-left corner is the current raster position.
    void print_in_box(const std::string& text, int size, int alignment, float x1, float y1, float x2, float y2);

    // Width and line height of a text in the size-8 font, remembered per text.
    gl_text_extent get_text_extent(const std::string& text);
    // Width (sum of the character advances) and line height of a text in a built size, as it would
    // be printed; all 0 for a size that is not built.
    gl_text_extent measure(const std::string& text, int size) const;
    // Pixels above and below the baseline in a built size (0 for others).
    int ascent(int size) const;
    int descent(int size) const;

    // The first of the size's 256 lists; 0 when the size is not built.
    GLuint get_list_base(int size) const;

    // The font file and scale used for a size.
    static glyph_font_request font_request(int size);

    // At most this many texts are kept in the extent cache; a full cache is emptied and refilled.
    static constexpr size_t extent_cache_limit = 4096;
    size_t extent_cache_size() const { return extent_cache.size(); }

private:
    struct font_metrics {
        std::array<int, 256> advances{};
        int ascent = 0;
        int descent = 0;
    };

    // Where a glyph lies in its size's texture, and where glBitmap puts it.
    struct atlas_glyph {
        int16_t x = 0;  // lower-left texel of the glyph
        int16_t y = 0;
        int16_t width = 0;
        int16_t height = 0;
        float xorig = 0.0f;
        float yorig = 0.0f;
        float advance = 0.0f;
    };
    struct font_atlas {
        GLuint texture = 0;
        GLuint move_lists = 0;  // 256 lists that only move the raster position by the advance
        int width = 0;
        int height = 0;
        std::array<atlas_glyph, 256> glyphs;
    };

    void print_with_font(const std::string& codes, int size);
    void build_atlas(int size, const glyph_font& font);
    // Draws the codes from the size's texture at the raster position and moves it on; false when
    // the caller's state asks for glBitmap itself.
    bool print_from_atlas(const std::string& codes, const font_atlas& atlas);
    bool make_atlas_program();
    // Whether the caller's state lets a textured quad set the pixels glBitmap would set.
    bool quads_draw_as_bitmaps();

    std::map<int, GLuint> font_lists;
    std::map<int, font_atlas> atlases;
    GLuint atlas_program = 0;
    bool atlas_program_failed = false;
    GLint atlas_texel_scale = -1;
    GLint atlas_colour = -1;
    GLint atlas_window_map = -1;
    GLint texture_units = 0;  // fixed-function units whose texturing would apply to glBitmap
    GLint clip_planes = 0;
    std::map<int, font_metrics> font_sizes;
    std::map<std::string, gl_text_extent> extent_cache;
};

// The operations the widgets use: they go to the program's printer and do nothing without one,
// nor while the main canvas draws a frame off screen.
void print_gl_text(const std::string& text, int size);
void print_gl_text_in_box(const std::string& text, int size, int alignment, float x1, float y1, float x2, float y2);

// The number of leading characters of a text whose estimated widths (capital I 0.2, capital W 0.7,
// other capitals 0.6, space 1.1, ". : f i j l r t" 0.2, anything else 0.5) add up to at most limit.
int estimate_fitting_chars(const std::string& text, int limit);
