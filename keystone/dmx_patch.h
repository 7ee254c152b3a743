#pragma once
// A DMX patch: where in an Art-Net universe each grabbed pixel lands and how its colour is
// converted, read from a patch file ("*.qeldmxpatch"; the program never writes these):
//
//   <Vantorell_DMXPatch>
//     <Section SizeX="4" SizeY="2" InFormat="RGBA" OutFormat="RGBW">
//       <Pixel X="1" Y="0" InputOffset="4" OutputOffset="10" />  (every element from the first
//       ...                                                       "Pixel" on, whatever its name)
//
// Pixel (X, Y) is entry Y x SizeX + X (a later one replaces an earlier one); InputOffset is the
// byte offset into the grabbed RGBA buffer, OutputOffset into the universe, 4 bytes each. The
// universe is as long as the largest OutputOffset + 4. The only conversion is RGBA to RGBW.
// Plain class: no GL, no widgets.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;

// Converts one pixel; sets the sizes it used and returns the bytes written (0 on bad input).
using dmx_pixel_conversion = int (*)(const uint8_t* input, uint8_t* output, int& input_size, int& output_size);

// W = min(R, G, B); writes R - W, G - W, B - W, W. Alpha is ignored. 0 when a pointer is missing or
// the input size is not 4.
int RGBA2RGBW(const uint8_t* input, uint8_t* output, int& input_size, int& output_size);

struct dmx_patch_entry {
    int32_t input_offset = 0;
    int32_t output_offset = 0;
    int32_t input_size = 4;
    int32_t output_size = 4;
    dmx_pixel_conversion conversion = nullptr;
};

class dmx_patch {
public:
    // Builds the table from a "Vantorell_DMXPatch" element for a grab of width x height. Returns
    // empty on success, else the reason (the text after "patch_readfile:"), leaving the table
    // empty. Pixel elements that lack one of their four numbers enter nothing; a line for each
    // is appended to incomplete ("pixel 3missing y value").
    std::string read(const TiXmlElement* patch, int grab_width, int grab_height, std::vector<std::string>& incomplete);
    bool empty() const { return table.empty(); }
    void clear() { table.clear(); }

    // The universe for one grab (width x height pixels of R, G, B, A). Without a patch: R, G, B of
    // each pixel in buffer order. With one: channel_count bytes, 0 where no entry writes; an entry
    // whose bytes lie outside the grab or the universe drops the patch silently (the next grab
    // goes out as plain RGB), and a conversion that fails drops it with the error set.
    void make_universe(const uint8_t* pixels, int width, int height, std::vector<uint8_t>& universe,
                       std::string& error);

    std::map<int32_t, dmx_patch_entry> table;
    int32_t channel_count = 0;
};
