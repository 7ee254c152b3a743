#pragma once
// The rules that place a text medium's picture in the shared text texture and turn the drawn
// text into that picture, apart from the drawing and GL calls so they can be checked alone.

#include <cstdint>
#include <string>
#include <vector>

// Longest text a text medium keeps, in characters; longer texts are cut.
constexpr size_t max_text_characters = 1024;

// The text as it is drawn: an empty text becomes one blank, every ";" a line break, and the text
// is cut to max_text_characters characters (UTF-8 aware).
std::string text_for_drawing(const std::string& text);

// A rectangle in pixels of the text texture, rows counted from the bottom.
struct text_rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct text_alignment {
    int horizontal = 1;  // 0 left, 1 centre, 2 right; other values leave the column as it was
    int vertical = 1;    // 0 from the top edge, 1 from the bottom edge; others leave the row
    int anchor_h = 0;    // added to the aligned column
    int anchor_v = 20;   // distance from the chosen edge
};

// Where a text_width x text_height picture goes: `previous` holds the last place (kept for
// alignments that are not known). The row of a text from the top uses the current render height,
// the column the width the texture was made with. Negative places become 0.
void place_text(const text_alignment& alignment, int32_t text_width, int32_t text_height, int32_t render_height,
                int32_t texture_width, int32_t& x, int32_t& y);

// The part of a picture placed at (x, y) that lies inside a texture_width x texture_height
// texture; its top lines and left columns are kept. Width or height 0 when nothing fits.
text_rect clip_text_rect(int32_t x, int32_t y, int32_t text_width, int32_t text_height, int32_t texture_width,
                         int32_t texture_height);

struct text_colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// The picture of a drawn text: `rgb` holds width x height pixels of three bytes, top row first,
// as drawn. The result is RGBA, bottom row first; a pixel exactly in the text colour is opaque,
// every other pixel (background and smoothed edges) takes the background alpha.
std::vector<uint8_t> text_picture_rgba(const uint8_t* rgb, int32_t width, int32_t height, text_colour text,
                                       uint8_t background_alpha);
