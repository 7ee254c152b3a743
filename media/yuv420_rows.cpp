/*
 * Converts a band of picture rows to 4-byte pixels. For each row the vector form, if usable, takes
 * the leading pixels and reports where it stopped, and the plain form finishes from there, so both
 * must round alike. The plain form adds terms from tables that are built on first use and only
 * read afterwards.
 */
#include "media/yuv420_rows.h"
#include "platform/cpu_features.h"

#include <cstring>

namespace yuv420_detail {

namespace {

// The high half of the 32-bit product, as the vector instructions take it (rounded down).
constexpr int high_half(int a, int b)
{
    // Negative products round away from zero: -1024 * 13075 gives -205, not -204.
    return (a * b) >> 16;
}

// The terms of each byte value, worked out once.
struct term_tables {
    int16_t luma[256];
    int16_t red[256];
    int16_t blue[256];
    int16_t green[256][2];  // u's and v's share of green
    // Any sum of a luma and a chroma term (they lie in -278 .. 534) at [sum + 1024], held to 0..255.
    uint8_t clamped[2048];
};

const term_tables& terms()
{
    static const term_tables tables = [] {
        term_tables t{};
        for (int value = 0; value < 256; ++value) {
            const int chroma = (value << 3) - 1024;
            // Black, 16, gives 0 and white, 235, gives 255; values outside that range give terms
            // below 0 or above 255, which the clamp table catches later.
            t.luma[value] = int16_t(high_half((value << 3) - luma_offset, luma_factor));
            t.red[value] = int16_t(high_half(chroma, v_to_red));
            t.blue[value] = int16_t(high_half(chroma, u_to_blue));
            // The two shares are shifted separately and added afterwards, as in the vector form;
            // shifting their sum once could differ by one.
            t.green[value][0] = int16_t(high_half(chroma, u_to_green));
            t.green[value][1] = int16_t(high_half(chroma, v_to_green));
        }
        for (int sum = -1024; sum < 1024; ++sum) {
            t.clamped[sum + 1024] = uint8_t(sum < 0 ? 0 : sum > 255 ? 255 : sum);
        }
        return t;
    }();
    return tables;
}

}  // namespace

// Writes pixels `first` to width - 1 and nothing when they are equal, as when the vector form has
// done the whole row.
void row_portable(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int first, int width, uint8_t* out,
                  bool red_first)
{
    const term_tables& t = terms();
    // Points at the entry for sum 0, so negative sums can index it directly.
    const uint8_t* to_byte = t.clamped + 1024;
    // On a little-endian processor shift 0 is the first byte in memory and shift 16 the third.
    const int first_shift = red_first ? 0 : 16;
    const int third_shift = red_first ? 16 : 0;
    for (int x = first; x < width;) {
        // The pixels of one chroma sample: x and, where it is the first of its pair, x + 1.
        const int chroma = x >> 1;
        const int red_term = t.red[v[chroma]];
        const int green_term = t.green[u[chroma]][0] + t.green[v[chroma]][1];
        const int blue_term = t.blue[u[chroma]];
        // (x | 1) + 1 is the start of the next pair, from an even or odd x; in a row of width 5
        // the last pixel, 4, stands alone.
        const int end = (x | 1) + 1 < width ? (x | 1) + 1 : width;
        for (; x < end; ++x) {
            const int y_term = t.luma[luma[x]];
            // Bytes in memory order: first, green, third, alpha.
            const uint32_t pixel = uint32_t(to_byte[y_term + red_term]) << first_shift |
                                   uint32_t(to_byte[y_term + green_term]) << 8 |
                                   uint32_t(to_byte[y_term + blue_term]) << third_shift | 0xFF000000u;
            // Copied bytewise because `out` need not be aligned to 4 bytes.
            std::memcpy(out + static_cast<ptrdiff_t>(x) * 4, &pixel, 4);
        }
    }
}

}  // namespace yuv420_detail

bool yuv_isa_available(yuv_isa isa)
{
    if (isa == yuv_isa::avx2) {
        // Tested once and remembered. Where the form is not built the macro is 0 and the processor
        // is not asked.
        static const bool available = (YUV420_HAS_AVX2_FORM && cpu_supports_avx2());
        return available;
    }
    return true;
}

void convert_yuv420_rows_with(yuv_isa isa, const yuv420_planes& planes, int top, int count, uint8_t* first_row,
                              ptrdiff_t stride, bool red_first)
{
    if (!planes.luma || !planes.u || !planes.v || planes.width <= 0 || !first_row) {
        return;
    }
    const bool vectors = isa == yuv_isa::avx2 && yuv_isa_available(yuv_isa::avx2);
    // `first_row` stands for row `top` even when that is outside the picture: top -2 and count 5
    // convert rows 0 to 2 into the third to fifth output rows.
    const int start = top < 0 ? 0 : top;
    const int end = top + count < planes.height ? top + count : planes.height;
    for (int y = start; y < end; ++y) {
        const uint8_t* luma = planes.luma + static_cast<ptrdiff_t>(y) * planes.luma_stride;
        // Halves the picture's row, not the band's, so a band starting at row 5 begins with chroma
        // row 2.
        const uint8_t* u = planes.u + static_cast<ptrdiff_t>(y / 2) * planes.u_stride;
        const uint8_t* v = planes.v + static_cast<ptrdiff_t>(y / 2) * planes.v_stride;
        uint8_t* out = first_row + static_cast<ptrdiff_t>(y - top) * stride;
        int done = 0;
#if YUV420_HAS_AVX2_FORM
        if (vectors) {
            done = yuv420_detail::row_avx2(luma, u, v, planes.width, out, red_first);
        }
#else
        (void)vectors;
#endif
        // With width 70 the vector form does 64 pixels and this call the last 6; without it `done`
        // is 0 and this does the whole row.
        yuv420_detail::row_portable(luma, u, v, done, planes.width, out, red_first);
    }
}

void convert_yuv420_rows(const yuv420_planes& planes, int top, int count, uint8_t* first_row, ptrdiff_t stride,
                         bool red_first)
{
    // Asking for AVX2 is only a preference; the call above checks for it.
    convert_yuv420_rows_with(yuv_isa::avx2, planes, top, count, first_row, stride, red_first);
}
