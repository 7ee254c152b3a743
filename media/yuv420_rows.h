#pragma once
// Limited-range 4:2:0 pictures of 8 bits (the planes of a decoded frame) turned into rows of
// 4-byte pixels, red, green, blue, alpha or blue, green, red, alpha, alpha 255. The arithmetic is
// that of libswscale's unscaled converter for such pictures at their own size (BT.601, 16-bit fixed
// point, truncated), so the bytes are those it gives, except that every pixel of a row is written
// (it leaves the last width % 8 pixels of a row of exactly width x 4 bytes as they were).
//
// Each output row y takes chroma row y / 2 and each pixel x chroma sample x / 2, so any band of
// rows converts to the bytes the whole picture converts to. A plain form and an AVX2 form (chosen
// at run time where the processor has it) give the same bytes.

#include <cstddef>
#include <cstdint>

struct yuv420_planes {
    const uint8_t* luma = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    ptrdiff_t luma_stride = 0;
    ptrdiff_t u_stride = 0;
    ptrdiff_t v_stride = 0;
    int width = 0;
    int height = 0;
};

enum class yuv_isa { portable, avx2 };

bool yuv_isa_available(yuv_isa isa);

// Rows [top, top + count) of the picture into `first_row` on, rows `stride` bytes apart; red first
// with `red_first`, else blue first. Rows outside the picture are left out.
void convert_yuv420_rows(const yuv420_planes& planes, int top, int count, uint8_t* first_row, ptrdiff_t stride,
                         bool red_first);
// The same with the given form (an unavailable one falls back to the plain form).
void convert_yuv420_rows_with(yuv_isa isa, const yuv420_planes& planes, int top, int count, uint8_t* first_row,
                              ptrdiff_t stride, bool red_first);

// Inside the converter: one row in each form; x from `first` on.
namespace yuv420_detail {
// The converter's fixed-point factors (8192 = 1.0) and the luma offset (16, times 8).
constexpr int luma_factor = 9539;
constexpr int luma_offset = 128;
constexpr int v_to_red = 13075;
constexpr int u_to_blue = 16525;
constexpr int u_to_green = -3209;
constexpr int v_to_green = -6660;

void row_portable(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int first, int width, uint8_t* out,
                  bool red_first);
#if defined(__x86_64__) && defined(__GNUC__)
#define YUV420_HAS_AVX2_FORM 1
// Converts whole runs of 32 pixels and returns the first x it left for the plain form.
int row_avx2(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int width, uint8_t* out, bool red_first);
#else
#define YUV420_HAS_AVX2_FORM 0
#endif
}  // namespace yuv420_detail
