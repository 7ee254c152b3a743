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
// one after another from out on. Kind 1 is DXT1, 2 DXT5.

#include <cstddef>
#include <cstdint>

namespace {

constexpr int dxt_block_bytes(int kind) { return kind == 1 ? 8 : 16; }

template <int Kind, class Encoder>
int64_t walk_dxt_blocks(int width, int height, const uint8_t* source, uint8_t* destination)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    const int whole_columns = width / 4;
    const int columns = (width + 3) / 4;
    const int block_rows = (height + 3) / 4;
    uint8_t* out = destination;
    for (int by = 0; by < block_rows; ++by) {
        // Rows below the image repeat its last row.
        const uint8_t* rows[4];
        for (int y = 0; y < 4; ++y) {
            const int row = by * 4 + y < height ? by * 4 + y : height - 1;
            rows[y] = source + static_cast<size_t>(row) * stride;
        }
        int bx = 0;
        for (; bx + Encoder::blocks <= whole_columns; bx += Encoder::blocks) {
            Encoder::template encode<Kind>(rows, static_cast<size_t>(bx) * 16, out);
            out += dxt_block_bytes(Kind) * Encoder::blocks;
        }
        for (; bx < whole_columns; ++bx) {
            Encoder::template encode_one<Kind>(rows, static_cast<size_t>(bx) * 16, out);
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
            Encoder::template encode_one<Kind>(edge_rows, 0, out);
            out += dxt_block_bytes(Kind);
        }
    }
    return out - destination;
}

} // namespace
