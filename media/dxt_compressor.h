#pragma once
// The fast S3TC encoder of the media engine: DXT1 (8 bytes per 4x4 block, opaque) and DXT5
// (16 bytes per block, with alpha) for movie frames and still pictures.
//
// Each block is encoded by a fixed rule without any search: the per-channel extremes of the block,
// pulled inwards by a sixteenth of their span, are the two end colours; every pixel takes the
// palette entry the fixed distance comparison picks. color0 is always the upper end colour, so the
// encoder never emits DXT1's three-colour mode.
//
// Source pixels are 4 bytes each in the order red, green, blue, alpha, rows one after another,
// each row exactly width x 4 bytes, the first row at the lowest address. Output blocks go block
// row by block row, left to right, in the layout OpenGL's S3TC formats and every DXT library use:
// ceil(width / 4) blocks per row and ceil(height / 4) block rows. Blocks on the right or bottom
// edge of an image whose sides are not multiples of 4 repeat the last column or row inside the
// block, which leaves their end colours those of the pixels actually present.
//
// The block encoder has a plain C++ form and vector forms (SSE2, and AVX2 or AVX-512 where the
// processor has them, chosen at run time); all of them produce the same bytes.

#include <cstddef>
#include <cstdint>

// Bytes of an S3TC image of width x height pixels in the given OpenGL internal format: the sides
// rounded up to multiples of 4 and multiplied; half that product, but at least 8, for the DXT1
// formats (0x83A0, 0x83A1, 0x83F0, 0x83F1); the product itself, but at least 16, for the DXT3 and
// DXT5 formats (0x83A2, 0x83A3, 0x83F2, 0x83F3); 0 for any other format.
int64_t dxt_image_size(int width, int height, uint32_t internal_format);

// Encode the whole image as DXT1 or DXT5 on the calling thread and return the bytes written:
// ceil(width / 4) x ceil(height / 4) x 8 (DXT1) or x 16 (DXT5), 0 for an empty image.
int64_t encode_dxt1_band(int width, int height, const uint8_t* source, uint8_t* destination);
int64_t encode_dxt5_band(int width, int height, const uint8_t* source, uint8_t* destination);
// DXT1 of an image whose rows lie `stride` bytes apart from `first_row` on (the row encoded into
// the first block row). A picture kept top row first is encoded bottom row first with its last
// row and -width x 4: the same bytes as encode_dxt1_band of the picture turned upside down.
int64_t encode_dxt1_rows(int width, int height, const uint8_t* first_row, ptrdiff_t stride, uint8_t* destination);

// The forms of the block encoder. encode_dxt1_band and encode_dxt5_band use the best one the
// processor runs; the others are there to be compared with it.
enum class dxt_isa { portable, sse2, avx2, avx512 };

bool dxt_isa_available(dxt_isa isa);
dxt_isa dxt_best_isa();

// kind 1 = DXT1, 2 = DXT5; an unavailable form falls back to the portable one.
int64_t encode_dxt_band_with(dxt_isa isa, int kind, int width, int height, const uint8_t* source,
                             uint8_t* destination);
