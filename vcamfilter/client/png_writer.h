#pragma once
// Writes 8-bit RGBA PNG pictures (no interlace, no filtering, zlib compression).

#include <cstdint>
#include <string>

// pixels: width x height pixels of 4 bytes in blue, green, red, alpha order, the bottom row first
// (the layout of captured frames); the picture is written upright. False when the file cannot be
// written.
bool write_png_from_bottom_up_bgra(const std::string& path, int width, int height, const uint8_t* pixels);
