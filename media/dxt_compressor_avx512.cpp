// The AVX-512 form of the block encoder: four adjacent blocks per vector, one in each 128-bit
// quarter, and the SSE2 form for the blocks left over at the end of a row. Everything after the
// target switch below is compiled for AVX-512 (foundation and byte and word instructions) and runs
// only on processors that have them (dxt_isa_available).

#include "media/dxt_vector_forms.h"

#if DXT_HAS_VECTOR_FORMS

// GCC 12's AVX-512 header fills the unused operand of its masked operations with a value it reads
// from itself, and warns about that wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

#include "media/dxt_ops_sse2.h"

#include "media/dxt_block_vector.h"
#include "media/dxt_block_walk.h"

namespace {

struct ops_512 {
    using V = __m512i;
    static constexpr int lanes = 4;

    static V load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    static V zero() { return _mm512_setzero_si512(); }
    static V set1_16(short v) { return _mm512_set1_epi16(v); }
    static V set1_32(int v) { return _mm512_set1_epi32(v); }
    static V set1_64(long long v) { return _mm512_set1_epi64(v); }
    static V setr16(short a, short b, short c, short d, short e, short f, short g, short h)
    {
        return _mm512_broadcast_i32x4(_mm_setr_epi16(a, b, c, d, e, f, g, h));
    }

    static V min_u8(V a, V b) { return _mm512_min_epu8(a, b); }
    static V max_u8(V a, V b) { return _mm512_max_epu8(a, b); }
    static V subs_u8(V a, V b) { return _mm512_subs_epu8(a, b); }
    static V add8(V a, V b) { return _mm512_add_epi8(a, b); }
    static V sub8(V a, V b) { return _mm512_sub_epi8(a, b); }
    static V and_(V a, V b) { return _mm512_and_si512(a, b); }
    static V or_(V a, V b) { return _mm512_or_si512(a, b); }
    static V xor_(V a, V b) { return _mm512_xor_si512(a, b); }
    static V add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static V mulhi_u16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    static V madd16(V a, V b) { return _mm512_madd_epi16(a, b); }
    // A comparison gives a mask here: widened back to all ones in each word that compared greater.
    static V cmpgt16(V a, V b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
    static V sad_u8(V a, V b) { return _mm512_sad_epu8(a, b); }
    static V packs32(V a, V b) { return _mm512_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm512_packus_epi16(a, b); }
    static V unpacklo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V unpacklo32(V a, V b) { return _mm512_unpacklo_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm512_unpacklo_epi64(a, b); }
    static V min16(V a, V b) { return _mm512_min_epi16(a, b); }
    static V unpacklo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }

    template <int N> static V srli16(V a) { return _mm512_srli_epi16(a, N); }
    template <int N> static V srli32(V a) { return _mm512_srli_epi32(a, N); }
    template <int N> static V slli32(V a) { return _mm512_slli_epi32(a, N); }
    template <int N> static V srli64(V a) { return _mm512_srli_epi64(a, N); }
    template <int N> static V slli64(V a) { return _mm512_slli_epi64(a, N); }
    template <int N> static V bsrli(V a) { return _mm512_bsrli_epi128(a, N); }
    template <int N> static V shuffle32(V a) { return _mm512_shuffle_epi32(a, static_cast<_MM_PERM_ENUM>(N)); }
    template <int N> static V shufflelo16(V a) { return _mm512_shufflelo_epi16(a, N); }
    template <int N> static V shufflehi16(V a) { return _mm512_shufflehi_epi16(a, N); }

    // Each quarter's block: its low 64 bits (DXT1) or all its 128 bits (DXT5), one after the other.
    static void store_qwords(uint8_t* out, V a)
    {
        const V low_qwords = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 0, 2, 4, 6), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(low_qwords));
    }
    static void store_blocks(uint8_t* out, V a) { _mm512_storeu_si512(out, a); }
};

using avx512_encoder = paired_block_encoder<vector_block_encoder<ops_512>, vector_block_encoder<ops_128>>;

} // namespace

int64_t encode_dxt_band_avx512(int kind, int width, int height, const uint8_t* source, ptrdiff_t stride,
                               uint8_t* destination)
{
    return walk_dxt_blocks_of_kind<avx512_encoder>(kind, width, height, source, stride, destination);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
