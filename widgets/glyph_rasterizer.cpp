/*
 * Turns a font file into 256 one-bit glyphs indexed by code page code, and turns UTF-8 text into
 * those same codes, so that a converted string can index the glyph array directly. One table
 * serves both directions for the codes 0x80 to 0x9F. Rasterizing opens the font with FreeType,
 * sets its size, then renders and copies each code's glyph into a separate font object, which
 * replaces the caller's only when all have succeeded.
 */
#include "widgets/glyph_rasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <memory>

namespace {

// Codes 0x80..0x9F of the code page; 0 where the code page assigns no character.
const char32_t upper_control_range[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Inverse of unicode_of_window_code: outside 0x80 to 0x9F code and character are equal, the rest
// is searched in the table. U+20AC gives 0x80; U+0081 is in neither range nor table and gives -1.
int window_code_of_unicode(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<int>(c);
    }
    for (int i = 0; i < 32; ++i) {
        if (upper_control_range[i] != 0 && upper_control_range[i] == c) {
            return 0x80 + i;
        }
    }
    return -1;
}

std::string freetype_error(const char* what, FT_Error code)
{
    // FreeType returns null here when it was built without its error texts, so the number is put
    // in the message in any case.
    const char* text = FT_Error_String(code);
    return std::string(what) + " (FreeType error " + std::to_string(code) + (text ? std::string(": ") + text : "") + ")";
}

struct library_closer {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct face_closer {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Copies FreeType's rendered bitmap (top row first, one- or eight-bit) into glBitmap's layout.
void copy_bitmap(const FT_GlyphSlot slot, glyph_bitmap& glyph)
{
    const FT_Bitmap& source = slot->bitmap;
    glyph.width = static_cast<int>(source.width);
    glyph.height = static_cast<int>(source.rows);
    // FreeType measures from the pen to the bitmap's left and top edges, glBitmap from the
    // bitmap's lower-left corner to the pen. A glyph 10 rows high with bitmap_top 8 reaches 2 rows
    // below the baseline, so yorig is 2.
    glyph.xorig = static_cast<float>(-slot->bitmap_left);
    glyph.yorig = static_cast<float>(glyph.height - slot->bitmap_top);
    glyph.bits.clear();
    if (glyph.width == 0 || glyph.height == 0) {
        glyph.width = 0;
        glyph.height = 0;
        glyph.xorig = 0.0f;
        glyph.yorig = 0.0f;
        return;
    }
    const int row_bytes = (glyph.width + 7) / 8;
    glyph.bits.assign(static_cast<size_t>(row_bytes * glyph.height), 0);
    bool any_lit = false;
    const int pitch = source.pitch;
    for (int row = 0; row < glyph.height; ++row) {
        // With a negative pitch the bottom row comes first in memory, so the top row is looked up
        // at the far end of the buffer.
        const unsigned char* line = pitch >= 0 ? source.buffer + row * pitch
                                               : source.buffer + (glyph.height - 1 - row) * -pitch;
        // Rows are flipped on the way: source row 0, the top one, lands in the last target row.
        uint8_t* target = glyph.bits.data() + static_cast<size_t>((glyph.height - 1 - row) * row_bytes);
        for (int x = 0; x < glyph.width; ++x) {
            bool lit = false;
            if (source.pixel_mode == FT_PIXEL_MODE_MONO) {
                lit = (line[x / 8] >> (7 - x % 8)) & 1;
            } else if (source.pixel_mode == FT_PIXEL_MODE_GRAY) {
                lit = line[x] >= 128;
            }
            if (lit) {
                // Pixel 10, for example, is bit 0x20 of byte 1.
                target[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                any_lit = true;
            }
        }
    }
    // A blank character (the space) needs no bitmap, only its advance.
    if (!any_lit) {
        glyph.width = 0;
        glyph.height = 0;
        glyph.xorig = 0.0f;
        glyph.yorig = 0.0f;
        glyph.bits.clear();
    }
}

}  // namespace

int glyph_font::width_of(const std::string& codes) const
{
    int width = 0;
    for (const char code : codes) {
        // The cast matters where char is signed: a code such as 0x80 would otherwise be a negative
        // index.
        width += glyphs[static_cast<uint8_t>(code)].advance;
    }
    return width;
}

char32_t unicode_of_window_code(uint8_t code)
{
    if (code >= 0x80 && code < 0xA0) {
        return upper_control_range[code - 0x80];
    }
    return code;
}

std::string window_codes_of_utf8(const std::string& text, size_t max_codes)
{
    std::string codes;
    const size_t length = text.size();
    size_t i = 0;
    while (i < length && codes.size() < max_codes) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0) {
            break;
        }
        char32_t c = lead;
        size_t count = 1;
        int trailing = 0;
        // 0xC0 and 0xC1 could only start overlong forms and lead bytes above 0xF4 only values past
        // Unicode, so they match no branch and are taken as single bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            c = lead & 0x07;
        }
        bool valid = false;
        if (trailing > 0) {
            // The whole sequence must fit in the text before its trailing bytes are read. Example:
            // E2 82 AC starts with c = 2, becomes 0x82, then 0x20AC, and ends as the single code
            // 0x80.
            valid = i + static_cast<size_t>(trailing) < length;
            for (int k = 1; valid && k <= trailing; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    valid = false;
                } else {
                    c = (c << 6) | (next & 0x3F);
                }
            }
            // Overlong forms, UTF-16 surrogates and values past the Unicode range are not characters.
            if (valid && ((trailing == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                          (trailing == 3 && (c < 0x10000 || c > 0x10FFFF)))) {
                valid = false;
            }
        }
        if (trailing > 0 && valid) {
            count = static_cast<size_t>(trailing) + 1;
            if (c == 0) {
                break;
            }
            const int code = window_code_of_unicode(c);
            codes.push_back(code < 0 ? '?' : static_cast<char>(code));
        } else {
            // ASCII arrives here as well, being its own code. A broken sequence gives up only its
            // first byte; the bytes after it are examined afresh.
            codes.push_back(static_cast<char>(lead));
        }
        i += count;
    }
    return codes;
}

bool rasterize_glyph_font(const glyph_font_request& request, glyph_font& font, std::string& error)
{
    if (request.pixels <= 0) {
        error = "invalid font size " + std::to_string(request.pixels);
        return false;
    }
    FT_Library raw_library = nullptr;
    FT_Error status = FT_Init_FreeType(&raw_library);
    if (status != 0) {
        error = freetype_error("cannot start the font library", status);
        return false;
    }
    std::unique_ptr<FT_LibraryRec_, library_closer> library(raw_library);
    FT_Face raw_face = nullptr;
    status = FT_New_Face(library.get(), request.font_file.c_str(), 0, &raw_face);
    if (status != 0) {
        error = freetype_error(("cannot open the font file " + request.font_file).c_str(), status);
        return false;
    }
    // Declared after library so that it is destroyed first: the face must be closed while its
    // library still exists.
    std::unique_ptr<FT_FaceRec_, face_closer> face(raw_face);
    FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE);

    FT_Size_RequestRec size{};
    // The real dimension scales ascender minus descender to the requested height, the nominal one
    // the em square.
    size.type = request.cell_height ? FT_SIZE_REQUEST_TYPE_REAL_DIM : FT_SIZE_REQUEST_TYPE_NOMINAL;
    size.width = 0;
    // FreeType takes sizes in 64ths of a pixel, so 16 pixels become 1024. The zero width above
    // means the same scale as the height.
    size.height = static_cast<FT_Long>(request.pixels) * 64;
    status = FT_Request_Size(face.get(), &size);
    if (status != 0) {
        error = freetype_error(("cannot scale the font " + request.font_file).c_str(), status);
        return false;
    }

    // Filled apart from font, so that a glyph failing halfway leaves the caller's font as it was.
    auto result = std::make_unique<glyph_font>();
    const FT_Size_Metrics& metrics = face->size->metrics;
    // Adding 32 before the shift rounds 64ths to the nearest pixel: 800 (12.5 pixels) gives 13.
    // The descender is normally negative, hence the absolute value below.
    result->ascent = static_cast<int>((metrics.ascender + 32) >> 6);
    result->descent = static_cast<int>((std::labs(metrics.descender) + 32) >> 6);
    for (int code = 0; code < 256; ++code) {
        const char32_t c = unicode_of_window_code(static_cast<uint8_t>(code));
        // Glyph 0 is the font's missing-character glyph, used for unassigned codes and, through
        // FreeType's own zero result, for characters the font lacks.
        const FT_UInt index = c == 0 ? 0 : FT_Get_Char_Index(face.get(), c);
        status = FT_Load_Glyph(face.get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
        if (status != 0) {
            error = freetype_error(("cannot render a character of the font " + request.font_file).c_str(), status);
            return false;
        }
        glyph_bitmap& glyph = result->glyphs[static_cast<size_t>(code)];
        copy_bitmap(face->glyph, glyph);
        // Set after the copy, which may have emptied the bitmap, so a space still moves the pen.
        glyph.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
    font = std::move(*result);
    return true;
}
