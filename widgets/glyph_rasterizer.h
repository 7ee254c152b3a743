#pragma once
// Renders the 256 character codes of the Windows Western code page (1252: Latin-1 with a few
// typographic characters in 0x80..0x9F) of a TrueType font into one-bit glyph bitmaps, laid out
// for glBitmap, with FreeType. No OpenGL here: the text printer turns the glyphs into lists.
//
// Texts reach the printer as UTF-8; window_codes_of_utf8 turns them into those 8-bit codes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One character's bitmap in the form glBitmap takes it: rows bottom first, each row
// (width + 7) / 8 bytes, leftmost pixel in the highest bit.
struct glyph_bitmap {
    int width = 0;
    int height = 0;
    // The pen position measured from the bitmap's lower-left corner (glBitmap's xorig, yorig).
    float xorig = 0.0f;
    float yorig = 0.0f;
    // How far the pen moves right after the character, in whole pixels.
    int advance = 0;
    std::vector<uint8_t> bits;

    bool pixel(int x, int y) const
    {
        const int row_bytes = (width + 7) / 8;
        return (bits[static_cast<size_t>(y * row_bytes + x / 8)] >> (7 - x % 8)) & 1;
    }
};

struct glyph_font {
    // Pixels above and below the baseline of the font's line (both positive); their sum is the
    // line height.
    int ascent = 0;
    int descent = 0;
    std::array<glyph_bitmap, 256> glyphs;

    int line_height() const { return ascent + descent; }
    // Width of a run of character codes: the sum of their advances.
    int width_of(const std::string& codes) const;
};

// How large the font is made: the em square in pixels, or the whole line height (ascent plus
// descent) in pixels, as a font asked for by its cell height.
struct glyph_font_request {
    std::string font_file;
    int pixels = 0;
    bool cell_height = false;
};

// Fills font with the glyphs of codes 0..255 of the request. Codes the font has no character for
// get the font's missing-character glyph. False with a reason in error when the library, the file
// or the size fails; font is then left unchanged.
bool rasterize_glyph_font(const glyph_font_request& request, glyph_font& font, std::string& error);

// The Unicode character a code page code stands for (0 for the five unassigned codes).
char32_t unicode_of_window_code(uint8_t code);

// UTF-8 text to code page codes: characters the code page holds become their code, any other
// character "?"; a byte that does not start a valid UTF-8 sequence is taken as a code by itself
// (so Latin-1 text prints too). The result stops before a zero character and holds at most
// max_codes codes.
std::string window_codes_of_utf8(const std::string& text, size_t max_codes = std::string::npos);
