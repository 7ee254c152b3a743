// The AVX2 form of the 4:2:0 converter: 32 pixels of a row at a time. Everything after the target
// switch below is compiled for AVX2 and runs only on processors that have it (yuv_isa_available).

#include "media/yuv420_rows.h"

#if YUV420_HAS_AVX2_FORM

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace yuv420_detail {

namespace {

// One channel of 32 pixels as bytes in pixel order, from its even and odd pixels' 16-bit values:
// saturated to 0..255 (pixels 0, 2 .. 14, then 1, 3 .. 15 in each half), then put in order.
inline __m256i channel_bytes(__m256i even, __m256i odd, __m256i order)
{
    return _mm256_shuffle_epi8(_mm256_packus_epi16(even, odd), order);
}

}  // namespace

int row_avx2(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int width, uint8_t* out, bool red_first)
{
    const __m256i luma_bias = _mm256_set1_epi16(luma_offset);
    const __m256i luma_scale = _mm256_set1_epi16(luma_factor);
    const __m256i chroma_bias = _mm256_set1_epi16(1024);
    const __m256i red_scale = _mm256_set1_epi16(v_to_red);
    const __m256i blue_scale = _mm256_set1_epi16(u_to_blue);
    const __m256i green_u_scale = _mm256_set1_epi16(u_to_green);
    const __m256i green_v_scale = _mm256_set1_epi16(v_to_green);
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i order = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3,
                                           11, 4, 12, 5, 13, 6, 14, 7, 15);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // Luma of the even and the odd pixels as 16-bit values; in each 128-bit half the pixels of
        // 16 (0-15 in the low half, 16-31 in the high), so that chroma sample k of the run lies
        // beside both its pixels 2k and 2k + 1.
        const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + x));
        const __m256i y_even = _mm256_and_si256(y8, low_bytes);
        const __m256i y_odd = _mm256_srli_epi16(y8, 8);
        const __m256i term_even = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(y_even, 3), luma_bias), luma_scale);
        const __m256i term_odd = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(y_odd, 3), luma_bias), luma_scale);
        const __m256i cu = _mm256_sub_epi16(
            _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))), 3),
            chroma_bias);
        const __m256i cv = _mm256_sub_epi16(
            _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))), 3),
            chroma_bias);
        const __m256i red_c = _mm256_mulhi_epi16(cv, red_scale);
        const __m256i blue_c = _mm256_mulhi_epi16(cu, blue_scale);
        const __m256i green_c =
            _mm256_add_epi16(_mm256_mulhi_epi16(cu, green_u_scale), _mm256_mulhi_epi16(cv, green_v_scale));
        const __m256i red = channel_bytes(_mm256_add_epi16(term_even, red_c), _mm256_add_epi16(term_odd, red_c), order);
        const __m256i green =
            channel_bytes(_mm256_add_epi16(term_even, green_c), _mm256_add_epi16(term_odd, green_c), order);
        const __m256i blue =
            channel_bytes(_mm256_add_epi16(term_even, blue_c), _mm256_add_epi16(term_odd, blue_c), order);
        const __m256i first = red_first ? red : blue;
        const __m256i third = red_first ? blue : red;
        // Bytes (first, green) and (third, 255) paired, then the pairs paired into 4-byte pixels;
        // the unpacks work in each half: a = pixels 0-3 and 16-19, b = 4-7 and 20-23, c = 8-11 and
        // 24-27, d = 12-15 and 28-31.
        const __m256i first_green_low = _mm256_unpacklo_epi8(first, green);
        const __m256i first_green_high = _mm256_unpackhi_epi8(first, green);
        const __m256i third_alpha_low = _mm256_unpacklo_epi8(third, opaque);
        const __m256i third_alpha_high = _mm256_unpackhi_epi8(third, opaque);
        const __m256i a = _mm256_unpacklo_epi16(first_green_low, third_alpha_low);
        const __m256i b = _mm256_unpackhi_epi16(first_green_low, third_alpha_low);
        const __m256i c = _mm256_unpacklo_epi16(first_green_high, third_alpha_high);
        const __m256i d = _mm256_unpackhi_epi16(first_green_high, third_alpha_high);
        __m256i* to = reinterpret_cast<__m256i*>(out + static_cast<ptrdiff_t>(x) * 4);
        _mm256_storeu_si256(to, _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(c, d, 0x20));
        _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(a, b, 0x31));
        _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(c, d, 0x31));
    }
    return x;
}

}  // namespace yuv420_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
