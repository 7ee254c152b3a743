// The AVX2 form of the block encoder: two adjacent blocks per vector, one in each 128-bit half,
// and the SSE2 form for a block left over at the end of a row. Everything after the target switch
// below is compiled for AVX2 and runs only on processors that have it (dxt_isa_available).

#include "media/dxt_vector_forms.h"

#if DXT_HAS_VECTOR_FORMS

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "media/dxt_ops_sse2.h"

#include "media/dxt_block_vector.h"
#include "media/dxt_block_walk.h"

namespace {

// Gives the shared block encoder template the same operation names as ops_128, on registers twice
// as wide. AVX2 does its packs, unpacks, shuffles and byte shifts inside each 128-bit half, so two
// blocks worked on together never mix; only store_qwords moves data from one half to the other.
struct ops_256 {
    using V = __m256i;
    static constexpr int lanes = 2;

    // Takes 32 bytes at any alignment. At 4 bytes a pixel these are eight neighbouring pixels, the
    // first four in the low half and the next four in the high half.
    static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static V zero() { return _mm256_setzero_si256(); }
    static V set1_16(short v) { return _mm256_set1_epi16(v); }
    static V set1_32(int v) { return _mm256_set1_epi32(v); }
    static V set1_64(long long v) { return _mm256_set1_epi64x(v); }
    // The first argument lands in the lowest word, and the eight words are repeated so that both
    // halves work with the same constants.
    static V setr16(short a, short b, short c, short d, short e, short f, short g, short h)
    {
        return _mm256_setr_epi16(a, b, c, d, e, f, g, h, a, b, c, d, e, f, g, h);
    }

    static V min_u8(V a, V b) { return _mm256_min_epu8(a, b); }
    static V max_u8(V a, V b) { return _mm256_max_epu8(a, b); }
    // Stops at zero instead of wrapping: 10 - 20 gives 0 here and 246 in sub8.
    static V subs_u8(V a, V b) { return _mm256_subs_epu8(a, b); }
    static V add8(V a, V b) { return _mm256_add_epi8(a, b); }
    static V sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V or_(V a, V b) { return _mm256_or_si256(a, b); }
    static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    // The upper 16 bits of the unsigned product, which makes a multiplication serve as a division:
    // 300 x 21846 gives 100, a third.
    static V mulhi_u16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    // Compares as signed words, so 0x8000 and above count as negative; a true result is a word of
    // all ones, usable as a mask.
    static V cmpgt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    static V sad_u8(V a, V b) { return _mm256_sad_epu8(a, b); }
    // Each half of the result holds four words from a, then four from b, out of that same half.
    // Values beyond the signed 16-bit range are clamped: 40000 becomes 32767.
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }

    template <int N> static V srli16(V a) { return _mm256_srli_epi16(a, N); }
    template <int N> static V srli32(V a) { return _mm256_srli_epi32(a, N); }
    template <int N> static V slli32(V a) { return _mm256_slli_epi32(a, N); }
    template <int N> static V srli64(V a) { return _mm256_srli_epi64(a, N); }
    template <int N> static V slli64(V a) { return _mm256_slli_epi64(a, N); }
    template <int N> static V bsrli(V a) { return _mm256_bsrli_epi128(a, N); }
    template <int N> static V shuffle32(V a) { return _mm256_shuffle_epi32(a, N); }
    template <int N> static V shufflelo16(V a) { return _mm256_shufflelo_epi16(a, N); }
    template <int N> static V shufflehi16(V a) { return _mm256_shufflehi_epi16(a, N); }

    // Each half's block: its low 64 bits (DXT1) or all its 128 bits (DXT5), the two one after the other.
    static void store_qwords(uint8_t* out, V a)
    {
        // The selector 0x08 puts 64-bit elements 0 and 2, the low one of each half, side by side
        // in the lower 128 bits, so exactly 16 bytes are written.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(_mm256_permute4x64_epi64(a, 0x08)));
    }
    static void store_blocks(uint8_t* out, V a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a); }
};

using avx2_encoder = paired_block_encoder<vector_block_encoder<ops_256>, vector_block_encoder<ops_128>>;

} // namespace

// Compiled under the AVX2 target like the templates it instantiates, so calling it on a processor
// without AVX2 can end in an illegal instruction.
int64_t encode_dxt_band_avx2(int kind, int width, int height, const uint8_t* source, ptrdiff_t stride,
                             uint8_t* destination)
{
    return walk_dxt_blocks_of_kind<avx2_encoder>(kind, width, height, source, stride, destination);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
