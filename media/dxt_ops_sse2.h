/*
 * Wraps SSE2 intrinsics as static functions of one type, so that a block encoder template written
 * once can be instantiated with it or with a wider type offering the same names. No state is kept:
 * values travel in registers from load through arithmetic and rearranging to one of the two
 * stores. The unnamed namespace gives each including translation unit its own copy, which keeps
 * the linker from merging code built for different instruction sets.
 */
#pragma once
// Inside the DXT encoder: the vector operations of the block encoder on 128-bit SSE2 registers,
// one block per vector. Included by each form's translation unit after it chooses its instruction
// set; everything here has internal linkage.

#include <emmintrin.h>

#include <cstdint>

namespace {

// The names and signatures must stay in step with ops_256 and ops_512, since the same template is
// instantiated with each of them.
struct ops_128 {
    using V = __m128i;
    static constexpr int lanes = 1;

    static V load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static V zero() { return _mm_setzero_si128(); }
    static V set1_16(short v) { return _mm_set1_epi16(v); }
    static V set1_32(int v) { return _mm_set1_epi32(v); }
    static V set1_64(long long v) { return _mm_set1_epi64x(v); }
    static V setr16(short a, short b, short c, short d, short e, short f, short g, short h)
    {
        return _mm_setr_epi16(a, b, c, d, e, f, g, h);
    }

    static V min_u8(V a, V b) { return _mm_min_epu8(a, b); }
    static V max_u8(V a, V b) { return _mm_max_epu8(a, b); }
    static V subs_u8(V a, V b) { return _mm_subs_epu8(a, b); }
    static V add8(V a, V b) { return _mm_add_epi8(a, b); }
    static V sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V or_(V a, V b) { return _mm_or_si128(a, b); }
    static V xor_(V a, V b) { return _mm_xor_si128(a, b); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V mulhi_u16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    // Multiplies signed words and adds neighbouring products into 32 bits: the words 3, 5 times 2,
    // 4 give 6 + 20 = 26.
    static V madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    static V cmpgt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    static V sad_u8(V a, V b) { return _mm_sad_epu8(a, b); }
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    // Reads the words as signed and clamps them to a byte: 300 becomes 255 and -5 becomes 0.
    static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
    static V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V min16(V a, V b) { return _mm_min_epi16(a, b); }
    static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }

    template <int N> static V srli16(V a) { return _mm_srli_epi16(a, N); }
    template <int N> static V srli32(V a) { return _mm_srli_epi32(a, N); }
    template <int N> static V slli32(V a) { return _mm_slli_epi32(a, N); }
    template <int N> static V srli64(V a) { return _mm_srli_epi64(a, N); }
    template <int N> static V slli64(V a) { return _mm_slli_epi64(a, N); }
    // N counts bytes here, but bits in the shifts above. It has to be a compile-time constant,
    // because this shift and the shuffles below encode it in the instruction.
    template <int N> static V bsrli(V a) { return _mm_srli_si128(a, N); }
    // Two bits of N pick the source of each result element, lowest first: 0x4E swaps the 64-bit
    // halves.
    template <int N> static V shuffle32(V a) { return _mm_shuffle_epi32(a, N); }
    template <int N> static V shufflelo16(V a) { return _mm_shufflelo_epi16(a, N); }
    template <int N> static V shufflehi16(V a) { return _mm_shufflehi_epi16(a, N); }

    // The block in the low 64 bits (DXT1), or all 128 bits (DXT5).
    static void store_qwords(uint8_t* out, V a) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), a); }
    static void store_blocks(uint8_t* out, V a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a); }
};

} // namespace
