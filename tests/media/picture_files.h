#pragma once
// Small picture files for the picture tests, written with the image library. A picture is given
// top row first; colour(x, y) gives red, green, blue of the pixel in column x, row y from the top.

#include <wx/defs.h>
#include <FreeImage.h>
#undef _WINDOWS_

#include <array>
#include <cstdint>
#include <functional>
#include <string>

using picture_colour = std::array<uint8_t, 3>;
using picture_pattern = std::function<picture_colour(int x, int y)>;

// Every pixel of a picture of up to 256 pixels has its own colour.
inline picture_colour unique_colour(int x, int y)
{
    return {static_cast<uint8_t>(20 + 30 * x), static_cast<uint8_t>(10 + 40 * y), static_cast<uint8_t>(7 * x + 11 * y)};
}

// Four solid quadrants: red top left, green top right, blue bottom left, white bottom right.
inline picture_pattern quadrants(int width, int height)
{
    return [width, height](int x, int y) -> picture_colour {
        const bool right = x >= width / 2;
        const bool bottom = y >= height / 2;
        if (!bottom) {
            return right ? picture_colour{0, 255, 0} : picture_colour{255, 0, 0};
        }
        return right ? picture_colour{255, 255, 255} : picture_colour{0, 0, 255};
    };
}

// Writes the picture in the format the extension names (png, jpg, bmp, tif, tga, gif); false when
// the library could not write it. GIF pictures are palette pictures of at most 256 colours.
inline bool write_picture(const std::string& path, int width, int height, const picture_pattern& colour)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN) {
        return false;
    }
    const bool palette = format == FIF_GIF;
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, palette ? 8 : 24);
    if (!bitmap) {
        return false;
    }
    RGBQUAD* entries = palette ? FreeImage_GetPalette(bitmap) : nullptr;
    int used = 0;
    for (int y = 0; y < height; ++y) {
        // The library keeps the bottom row first.
        BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const picture_colour c = colour(x, y);
            if (palette) {
                int index = 0;
                while (index < used && !(entries[index].rgbRed == c[0] && entries[index].rgbGreen == c[1] &&
                                         entries[index].rgbBlue == c[2])) {
                    ++index;
                }
                if (index == used) {
                    if (used == 256) {
                        FreeImage_Unload(bitmap);
                        return false;
                    }
                    entries[used].rgbRed = c[0];
                    entries[used].rgbGreen = c[1];
                    entries[used].rgbBlue = c[2];
                    ++used;
                }
                line[x] = static_cast<BYTE>(index);
            } else {
                line[x * 3 + FI_RGBA_RED] = c[0];
                line[x * 3 + FI_RGBA_GREEN] = c[1];
                line[x * 3 + FI_RGBA_BLUE] = c[2];
            }
        }
    }
    const int flags = format == FIF_JPEG ? JPEG_QUALITYSUPERB : 0;
    const bool saved = FreeImage_Save(format, bitmap, path.c_str(), flags) != FALSE;
    FreeImage_Unload(bitmap);
    return saved;
}
