/*
 * Finds a dome's map files, one per projector, joins them into one map and stores a map as PNG in
 * the program's map folder. compose_dome_map() walks the layout's cells, turns a cell's number
 * into a file through dome_tile_path() and pastes that picture at the cell's place. The caller
 * owns the bitmap it returns; save_dome_map() does not take over the one it is given. Bitmaps made
 * on the way sit in owned_bitmap, so early returns release them.
 */
#include "keystone/dome_maps.h"

#include "shell/atomic_file.h"
#include "shell/program_path.h"

#include <FreeImage.h>
// FreeImage defines the Windows headers' guard, which the toolkit's headers test.
#undef _WINDOWS_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

bool dome_file_exists(const std::string& path)
{
    // With an error_code the test gives false on a failure instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

struct bitmap_release {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using owned_bitmap = std::unique_ptr<FIBITMAP, bitmap_release>;

// The picture of the file, format from its name; empty when FreeImage cannot read it.
owned_bitmap load_by_name(const std::string& path)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        return owned_bitmap();
    }
    return owned_bitmap(FreeImage_Load(format, path.c_str(), 0));
}

}  // namespace

int count_dome_warp_maps(const std::string& folder)
{
    // The files must be numbered from 0 without a gap: with 0, 1 and 3 present the count is 2.
    int n = 0;
    // Far more projectors than any dome has; the count sizes an n x n grid.
    while (n < 256 && dome_file_exists(folder + "/warpmap_" + std::to_string(n) + ".png")) {
        ++n;
    }
    return n;
}

std::string dome_tile_path(const std::string& folder, const std::string& prefix, int index)
{
    const std::string base = folder + "/" + prefix + std::to_string(index);
    if (dome_file_exists(base + ".png")) {
        return base + ".png";
    }
    // Returned without a test; a missing tile shows when loading fails, with this path in the
    // message.
    return base + ".bmp";
}

FIBITMAP* compose_dome_map(const dome_layout& layout, const std::string& folder, const std::string& prefix,
                           int columns, int rows, int tile_width, int tile_height, std::string& problem)
{
    // Widened before multiplying, so the limits below see the true size.
    const long long width = (long long)tile_width * columns;
    const long long height = (long long)tile_height * rows;
    if (tile_width <= 0 || tile_height <= 0 || columns <= 0 || rows <= 0 || columns > layout.size() ||
        rows > layout.size() || width > dome_map_max_side || height > dome_map_max_side ||
        width * height > dome_map_max_pixels) {
        problem = "a map of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is not made";
        return nullptr;
    }
    owned_bitmap map(FreeImage_Allocate(int(width), int(height), 32));
    if (!map) {
        problem = "no memory for the map";
        return nullptr;
    }
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            const std::string& text = layout.cell(r, c);
            if (text.empty()) {
                continue;
            }
            char* end = nullptr;
            // Base 10 is stated because of the leading zeros: with automatic base, "08" would be
            // read as octal. The whole text must be the number, and "03" selects the tile with
            // index 2.
            const long k = strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != 0 || k < 1 || k > layout.size()) {
                problem = "the cell \"" + text + "\" names no projector";
                return nullptr;
            }
            const std::string path = dome_tile_path(folder, prefix, int(k - 1));
            owned_bitmap tile = load_by_name(path);
            if (!tile || !FreeImage_HasPixels(tile.get())) {
                problem = "cannot read " + path;
                return nullptr;
            }
            // Tiles of fewer bits (a blend map without alpha, say) are pasted as 32 bits.
            if (FreeImage_GetBPP(tile.get()) != 32) {
                // The converted copy is made before reset() frees the old tile.
                tile.reset(FreeImage_ConvertTo32Bits(tile.get()));
            }
            // 256 pastes a plain copy without mixing. The position counts from the top left, so
            // layout row 0 is the top of the map. The paste fails when a tile reaches beyond the
            // map's edge.
            if (!tile || !FreeImage_Paste(map.get(), tile.get(), c * tile_width, r * tile_height, 256)) {
                problem = path + " does not fit its place in the map";
                return nullptr;
            }
        }
    }
    return map.release();
}

std::string dome_map_folder()
{
    const std::string folder = make_program_path("domeprojection").utf8_string();
    // The error is not passed on: the path is returned whether or not the folder could be made.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(folder), error);
    return folder + "/";
}

bool save_dome_map(const std::string& name, FIBITMAP* bitmap)
{
    if (!bitmap) {
        return false;
    }
    // Keeps the 32-bit copy alive until the function returns, because bitmap may point to it.
    owned_bitmap converted;
    if (FreeImage_GetBPP(bitmap) != 32) {
        converted.reset(FreeImage_ConvertTo32Bits(bitmap));
        if (!converted) {
            return false;
        }
        bitmap = converted.get();
    }
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    if (!memory) {
        return false;
    }
    bool ok = FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, 0);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    ok = ok && FreeImage_AcquireMemory(memory, &bytes, &size);
    // bytes points into the memory stream, which must therefore stay open until the write is over.
    // A short fwrite makes the callback return false.
    ok = ok && write_file_atomically(dome_map_folder() + name, [bytes, size](FILE* file) {
             return fwrite(bytes, 1, size, file) == size;
         });
    FreeImage_CloseMemory(memory);
    return ok;
}
