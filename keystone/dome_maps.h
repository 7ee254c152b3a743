#pragma once
// The maps of the dome projection correction. A calibration export holds, per projector i counted
// from 0, "warpmap_<i>", "blending_<i>" and "blackLevelAdjust_<i>" pictures (PNG, else BMP); the
// wizard composes each kind into one picture of the projectors' layout and keeps the three in the
// program's folder "domeprojection" as "warpmap.png", "blendmap.png" and "blackadjustmap.png".
// FreeImage only, no OpenGL.

#include "keystone/dome_layout.h"

#include <string>

struct FIBITMAP;

// Limits of a composed map: a side and the pixel count (4 bytes each).
constexpr int dome_map_max_side = 16384;
constexpr long long dome_map_max_pixels = 64LL << 20;

// The number of warp maps "warpmap_0.png", "warpmap_1.png", ... in the folder, counted up to the
// first missing one.
int count_dome_warp_maps(const std::string& folder);
// The tile file of projector index (from 0): the PNG, else the BMP name.
std::string dome_tile_path(const std::string& folder, const std::string& prefix, int index);

// A new 32-bit picture of (tile width x columns) x (tile height x rows), zero where no tile lies,
// each filled cell's tile pasted at its place (counted from the top-left); nullptr (and why, in
// problem) for an unparsable cell, a missing or unreadable tile, a tile that does not fit, or a
// size beyond the limits. The caller frees the picture (FreeImage_Unload).
FIBITMAP* compose_dome_map(const dome_layout& layout, const std::string& folder, const std::string& prefix,
                           int columns, int rows, int tile_width, int tile_height, std::string& problem);

// The program's folder "domeprojection" (made when missing), with a trailing separator.
std::string dome_map_folder();
// Writes the picture, as 32 bits, as PNG of that name into dome_map_folder(), through a temporary
// file; false when it could not be written.
bool save_dome_map(const std::string& name, FIBITMAP* bitmap);
