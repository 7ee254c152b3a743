/*
 * Prepares a text for drawing, works out where its picture goes, cuts that place to the texture
 * and converts the drawn pixels to RGBA. The functions share no state; place_text alone changes
 * its arguments, the position the caller keeps between calls.
 */
#include "media/text_layout.h"

#include <algorithm>

std::string text_for_drawing(const std::string& text)
{
    std::string result;
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((byte & 0xC0) != 0x80 && ++characters > max_text_characters) {
            // Stops at the first byte of the character over the limit, so the last one kept is
            // whole, however many bytes it has.
            break;
        }
        // Comparing single bytes is enough: in UTF-8 no byte of a longer character equals ";".
        result += byte == ';' ? '\n' : static_cast<char>(byte);
    }
    return result.empty() ? std::string(" ") : result;
}

void place_text(const text_alignment& alignment, int32_t text_width, int32_t text_height, int32_t render_height,
                int32_t texture_width, int32_t& x, int32_t& y)
{
    if (alignment.vertical == 0) {
        // Rows count from the bottom: height 600, text 40 and anchor 20 give row 540, leaving 20
        // rows above the text.
        y = render_height - text_height - alignment.anchor_v;
    } else if (alignment.vertical == 1) {
        y = alignment.anchor_v;
    }
    if (alignment.horizontal == 0) {
        x = alignment.anchor_h;
    } else if (alignment.horizontal == 1) {
        // Each half is rounded by itself: widths 1024 and 101 give 512 - 50 = 462 before the
        // anchor.
        x = texture_width / 2 - text_width / 2 + alignment.anchor_h;
    } else if (alignment.horizontal == 2) {
        x = texture_width - text_width + alignment.anchor_h;
    }
    // Applies to a kept position too. The far edges are not checked here; clip_text_rect does
    // that.
    x = std::max(x, 0);
    y = std::max(y, 0);
}

text_rect clip_text_rect(int32_t x, int32_t y, int32_t text_width, int32_t text_height, int32_t texture_width,
                         int32_t texture_height)
{
    text_rect rect;
    rect.x = std::max(x, 0);
    rect.y = std::max(y, 0);
    // At x 1000 in a texture 1024 wide, a text of 100 keeps 24 columns. A start past the edge
    // gives a negative remainder, held to 0.
    rect.width = std::max(0, std::min(text_width, texture_width - rect.x));
    rect.height = std::max(0, std::min(text_height, texture_height - rect.y));
    return rect;
}

std::vector<uint8_t> text_picture_rgba(const uint8_t* rgb, int32_t width, int32_t height, text_colour text,
                                       uint8_t background_alpha)
{
    if (!rgb || width <= 0 || height <= 0) {
        return {};
    }
    const size_t w = static_cast<size_t>(width);
    std::vector<uint8_t> picture(w * static_cast<size_t>(height) * 4);
    for (int32_t row = 0; row < height; ++row) {
        // Flips the rows: with height 3, output row 0 comes from source row 2. Source rows are
        // packed without padding.
        const uint8_t* from = rgb + static_cast<size_t>(height - 1 - row) * w * 3;
        uint8_t* to = picture.data() + static_cast<size_t>(row) * w * 4;
        for (size_t column = 0; column < w; ++column, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            // Smoothed edge pixels keep their blended colour and differ only in alpha.
            const bool in_text_colour = from[0] == text.red && from[1] == text.green && from[2] == text.blue;
            to[3] = in_text_colour ? 255 : background_alpha;
        }
    }
    return picture;
}
