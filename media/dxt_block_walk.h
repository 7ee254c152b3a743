#pragma once
// Inside the DXT encoder: the walk over the blocks of an image, shared by every form of the block
// encoder. Each form includes this in its own translation unit, so everything here has internal
// linkage and uses nothing from the standard library that could be compiled for another
// instruction set.
//
// A block encoder is a class with
//   static constexpr int blocks;   // adjacent blocks encoded by one call of encode (1 or more)
//   template <int Kind> static void encode(const uint8_t* const rows[4], size_t offset, uint8_t* out);
//   template <int Kind> static void encode_one(const uint8_t* const rows[4], size_t offset, uint8_t* out);
// which reads pixels from rows[y] + offset on, 16 bytes per block and row, and writes the blocks
// one after another from out on. Kind 1 is DXT1, 2 DXT5. Blocks of one colour (flat areas of
// graphics and titles) skip the encoder: their bytes are known, and the same as it would write.

#include <cstddef>
#include <cstdint>

namespace {

constexpr int dxt_block_bytes(int kind) { return kind == 1 ? 8 : 16; }

// True when the 16 pixels of the block at rows[y] + offset are one colour.
inline bool dxt_block_is_flat(const uint8_t* const rows[4], size_t offset)
{
    uint32_t first = 0;
    __builtin_memcpy(&first, rows[0] + offset, 4);
    uint32_t differ = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint32_t pixel = 0;
            __builtin_memcpy(&pixel, rows[y] + offset + x * 4, 4);
            differ |= pixel ^ first;
        }
    }
    return differ == 0;
}

// What the block rule gives a block of one colour, without working through it: both end colours
// are that colour, so every pixel takes palette entry 0 and every alpha the code 1 (both alpha end
// values equal it, and the comparison rule maps a match of all seven thresholds to 1).
template <int Kind>
void encode_flat_dxt_block(const uint8_t* pixel, uint8_t* out)
{
    if (Kind == 2) {
        out[0] = pixel[3];
        out[1] = pixel[3];
        const uint8_t codes[6] = {0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
        for (int i = 0; i < 6; ++i) {
            out[2 + i] = codes[i];
        }
        out += 8;
    }
    const uint32_t colour = ((pixel[0] & 0xF8u) << 8) | ((pixel[1] & 0xFCu) << 3) | (pixel[2] >> 3);
    out[0] = static_cast<uint8_t>(colour);
    out[1] = static_cast<uint8_t>(colour >> 8);
    out[2] = static_cast<uint8_t>(colour);
    out[3] = static_cast<uint8_t>(colour >> 8);
    out[4] = 0;
    out[5] = 0;
    out[6] = 0;
    out[7] = 0;
}

// Encodes `count` adjacent blocks: the fast form when all of them are flat, the encoder otherwise.
template <int Kind, class Encoder, int Count>
void encode_dxt_blocks(const uint8_t* const rows[4], size_t offset, uint8_t* out)
{
    bool flat = true;
    for (int b = 0; b < Count; ++b) {
        flat = flat && dxt_block_is_flat(rows, offset + static_cast<size_t>(b) * 16);
    }
    if (!flat) {
        if (Count == 1) {
            Encoder::template encode_one<Kind>(rows, offset, out);
        } else {
            Encoder::template encode<Kind>(rows, offset, out);
        }
        return;
    }
    for (int b = 0; b < Count; ++b) {
        encode_flat_dxt_block<Kind>(rows[0] + offset + static_cast<size_t>(b) * 16, out + b * dxt_block_bytes(Kind));
    }
}

// The image's rows lie `stride` bytes apart from `source` (its first row) on; a negative stride
// walks a picture stored bottom row first from its top.
template <int Kind, class Encoder>
int64_t walk_dxt_blocks(int width, int height, const uint8_t* source, ptrdiff_t stride, uint8_t* destination)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const int whole_columns = width / 4;
    const int columns = (width + 3) / 4;
    const int block_rows = (height + 3) / 4;
    uint8_t* out = destination;
    for (int by = 0; by < block_rows; ++by) {
        // Rows below the image repeat its last row.
        const uint8_t* rows[4];
        for (int y = 0; y < 4; ++y) {
            const int row = by * 4 + y < height ? by * 4 + y : height - 1;
            rows[y] = source + static_cast<ptrdiff_t>(row) * stride;
        }
        int bx = 0;
        for (; bx + Encoder::blocks <= whole_columns; bx += Encoder::blocks) {
            encode_dxt_blocks<Kind, Encoder, Encoder::blocks>(rows, static_cast<size_t>(bx) * 16, out);
            out += dxt_block_bytes(Kind) * Encoder::blocks;
        }
        for (; bx < whole_columns; ++bx) {
            encode_dxt_blocks<Kind, Encoder, 1>(rows, static_cast<size_t>(bx) * 16, out);
            out += dxt_block_bytes(Kind);
        }
        if (bx < columns) {
            // The right edge block: columns beyond the image repeat its last column.
            alignas(16) uint8_t edge[64];
            const uint8_t* edge_rows[4];
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    const int column = bx * 4 + x < width ? bx * 4 + x : width - 1;
                    const uint8_t* pixel = rows[y] + static_cast<size_t>(column) * 4;
                    for (int c = 0; c < 4; ++c) {
                        edge[y * 16 + x * 4 + c] = pixel[c];
                    }
                }
                edge_rows[y] = edge + y * 16;
            }
            encode_dxt_blocks<Kind, Encoder, 1>(edge_rows, 0, out);
            out += dxt_block_bytes(Kind);
        }
    }
    return out - destination;
}

// The walk for kind 1 (DXT1) or 2 (DXT5).
template <class Encoder>
int64_t walk_dxt_blocks_of_kind(int kind, int width, int height, const uint8_t* source, ptrdiff_t stride,
                                uint8_t* destination)
{
    return kind == 1 ? walk_dxt_blocks<1, Encoder>(width, height, source, stride, destination)
                     : walk_dxt_blocks<2, Encoder>(width, height, source, stride, destination);
}

} // namespace
