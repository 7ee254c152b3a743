#pragma once
// Inside the DXT encoder: the block rule on vectors, written once over a small set of vector
// operations (O) and compiled for SSE2 (one block per call) and AVX2 (two adjacent blocks, one in
// each 128-bit half; every operation used works within a half). Each form includes this in its
// own translation unit, after choosing its instruction set, so everything here has internal
// linkage.
//
// O gives: type V; lanes (blocks per vector); load; zero; set1_16/32/64; setr16; byte operations
// min_u8, max_u8, subs_u8, add8, sub8; and_, or_, xor_; word operations add16, sub16, mullo16,
// mulhi_u16, madd16, cmpgt16; sad_u8; packs32, packus16; unpacklo8, unpacklo16, unpackhi16;
// shifts srli16, srli32, slli32, srli64 and shuffles shuffle32, shufflelo16, shufflehi16 with
// constant arguments; lane32(v, lane) and lane64(v, lane, half) read the low 32 bits and the
// 64-bit halves of a block's 128 bits.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

template <class O>
struct vector_block_encoder {
    using V = typename O::V;
    static constexpr int blocks = O::lanes;

    // A colour in 5:6:5 widened back to 8 bits per channel, alpha 0, in every pixel of v:
    // red and blue (v & 0xF8) | (v >> 5), green (v & 0xFC) | (v >> 6).
    static V widen_565(V v)
    {
        const V keep = O::set1_32(0x00F8FCF8);
        const V red_blue_low = O::set1_32(0x00070007);
        const V green_low = O::set1_32(0x00000300);
        return O::or_(O::and_(v, keep), O::or_(O::and_(O::template srli16<5>(v), red_blue_low),
                                               O::and_(O::template srli16<6>(v), green_low)));
    }

    // Distances of the 16 pixels to one palette colour c (same in every pixel of c): pixels 0-7
    // and 8-15 as words. Even and odd pixels go through separate sums of absolute differences,
    // each masked to the red, green and blue bytes of one pixel per 64-bit half.
    static void distances(const V even[4], const V odd[4], V c, V& first, V& second)
    {
        const V even_mask = O::set1_64(0x0000000000FFFFFFLL);
        const V odd_mask = O::set1_64(0x00FFFFFF00000000LL);
        const V ce = O::and_(c, even_mask);
        const V co = O::and_(c, odd_mask);
        V e[4];
        V o[4];
        for (int r = 0; r < 4; ++r) {
            e[r] = O::sad_u8(even[r], ce);
            o[r] = O::sad_u8(odd[r], co);
        }
        first = O::or_(O::packs32(e[0], e[1]), O::template slli32<16>(O::packs32(o[0], o[1])));
        second = O::or_(O::packs32(e[2], e[3]), O::template slli32<16>(O::packs32(o[2], o[3])));
    }

    // Two-bit colour index words (0 to 3) from the distances of eight pixels.
    static V colour_indices(V d0, V d1, V d2, V d3)
    {
        const V d0_over_d3 = O::cmpgt16(d0, d3);
        const V x0 = O::and_(O::cmpgt16(d0, d2), O::cmpgt16(d1, d2));
        const V x1 = O::and_(d0_over_d3, O::cmpgt16(d1, d3));
        const V x2 = O::and_(d0_over_d3, O::cmpgt16(d2, d3));
        return O::or_(O::and_(O::or_(x0, x1), O::set1_16(2)), O::and_(x2, O::set1_16(1)));
    }

    // Three-bit alpha index words from alpha words a and threshold words t (t1 to t7 in words 0
    // to 6): the index is (n + 1) & 7 for n thresholds at least a, which is minus the count of
    // thresholds below a, & 7; then 0 and 1 trade places.
    static V alpha_indices(V a, V low_pairs, V high_pairs)
    {
        V below = O::zero();
        below = O::add16(below, O::cmpgt16(a, O::template shuffle32<0x00>(low_pairs)));
        below = O::add16(below, O::cmpgt16(a, O::template shuffle32<0x55>(low_pairs)));
        below = O::add16(below, O::cmpgt16(a, O::template shuffle32<0xAA>(low_pairs)));
        below = O::add16(below, O::cmpgt16(a, O::template shuffle32<0xFF>(low_pairs)));
        below = O::add16(below, O::cmpgt16(a, O::template shuffle32<0x00>(high_pairs)));
        below = O::add16(below, O::cmpgt16(a, O::template shuffle32<0x55>(high_pairs)));
        below = O::add16(below, O::cmpgt16(a, O::template shuffle32<0xAA>(high_pairs)));
        const V one = O::set1_16(1);
        const V index = O::and_(below, O::set1_16(7));
        return O::xor_(index, O::and_(O::cmpgt16(O::set1_16(2), index), one));
    }

    static uint32_t to_565(uint32_t rgba)
    {
        return ((rgba & 0xF8) << 8) | ((rgba >> 5) & 0x7E0) | ((rgba >> 19) & 0x1F);
    }

    template <int Kind>
    static void encode(const uint8_t* const rows[4], size_t offset, uint8_t* out)
    {
        const V r[4] = {O::load(rows[0] + offset), O::load(rows[1] + offset), O::load(rows[2] + offset),
                        O::load(rows[3] + offset)};

        // Extremes per channel, across the rows and then across the four pixels of a row.
        V lo = O::min_u8(O::min_u8(r[0], r[1]), O::min_u8(r[2], r[3]));
        V hi = O::max_u8(O::max_u8(r[0], r[1]), O::max_u8(r[2], r[3]));
        lo = O::min_u8(lo, O::template shuffle32<0x4E>(lo));
        hi = O::max_u8(hi, O::template shuffle32<0x4E>(hi));
        lo = O::min_u8(lo, O::template shuffle32<0xB1>(lo));
        hi = O::max_u8(hi, O::template shuffle32<0xB1>(hi));
        const V inset = O::and_(O::template srli16<4>(O::subs_u8(hi, lo)), O::set1_32(0x0F0F0F0F));
        const V upper = O::sub8(hi, inset);
        const V lower = O::add8(lo, inset);

        // Palette: the widened end colours and the two thirds between them, rounded down.
        const V zero = O::zero();
        const V c0 = widen_565(upper);
        const V c1 = widen_565(lower);
        const V c0w = O::unpacklo8(c0, zero);
        const V c1w = O::unpacklo8(c1, zero);
        const V third = O::set1_16(21846); // x * 21846 >> 16 is x / 3 for x up to 765
        const V c2w = O::mulhi_u16(O::add16(O::add16(c0w, c0w), c1w), third);
        const V c3w = O::mulhi_u16(O::add16(O::add16(c1w, c1w), c0w), third);
        const V c2 = O::packus16(c2w, c2w);
        const V c3 = O::packus16(c3w, c3w);

        V even[4];
        V odd[4];
        for (int i = 0; i < 4; ++i) {
            even[i] = O::and_(r[i], O::set1_64(0x0000000000FFFFFFLL));
            odd[i] = O::and_(r[i], O::set1_64(0x00FFFFFF00000000LL));
        }
        V d[4][2];
        distances(even, odd, c0, d[0][0], d[0][1]);
        distances(even, odd, c1, d[1][0], d[1][1]);
        distances(even, odd, c2, d[2][0], d[2][1]);
        distances(even, odd, c3, d[3][0], d[3][1]);
        const V first = colour_indices(d[0][0], d[1][0], d[2][0], d[3][0]);
        const V second = colour_indices(d[0][1], d[1][1], d[2][1], d[3][1]);
        // Two bits per pixel into one 32-bit word, pixel k at bit 2k.
        V packed = O::packs32(O::madd16(first, O::set1_32(0x00040001)), O::madd16(second, O::set1_32(0x00040001)));
        packed = O::madd16(packed, O::set1_32(0x00100001));
        packed = O::packs32(packed, packed);
        packed = O::packus16(packed, packed);

        V alpha_bits = zero;
        if (Kind == 2) {
            const V a_first = O::packs32(O::template srli32<24>(r[0]), O::template srli32<24>(r[1]));
            const V a_second = O::packs32(O::template srli32<24>(r[2]), O::template srli32<24>(r[3]));
            const V a0 = O::template shufflehi16<0xFF>(O::template shufflelo16<0xFF>(O::unpacklo8(upper, zero)));
            const V a1 = O::template shufflehi16<0xFF>(O::template shufflelo16<0xFF>(O::unpacklo8(lower, zero)));
            // x * 4682 >> 16 is x / 14 for x up to 255; x * 9363 >> 16 is x / 7 for x up to 1785.
            const V mid = O::mulhi_u16(O::sub16(a0, a1), O::set1_16(4682));
            const V weighted = O::add16(O::mullo16(a0, O::setr16(0, 6, 5, 4, 3, 2, 1, 0)),
                                        O::mullo16(a1, O::setr16(7, 1, 2, 3, 4, 5, 6, 0)));
            const V thresholds = O::add16(O::mulhi_u16(weighted, O::set1_16(9363)), mid);
            const V low_pairs = O::unpacklo16(thresholds, thresholds);
            const V high_pairs = O::unpackhi16(thresholds, thresholds);
            const V i_first = alpha_indices(a_first, low_pairs, high_pairs);
            const V i_second = alpha_indices(a_second, low_pairs, high_pairs);
            // Three bits per pixel: 12 bits per four pixels in each 32-bit lane, then 24 bits
            // per eight pixels in each 64-bit half.
            alpha_bits = O::packs32(O::madd16(i_first, O::set1_32(0x00080001)),
                                    O::madd16(i_second, O::set1_32(0x00080001)));
            alpha_bits = O::madd16(alpha_bits, O::set1_32(0x00400001));
            alpha_bits = O::or_(alpha_bits, O::template srli64<20>(alpha_bits));
        }

        for (int lane = 0; lane < O::lanes; ++lane) {
            uint8_t* block = out + lane * (Kind == 1 ? 8 : 16);
            const uint32_t up = O::lane32(upper, lane);
            const uint32_t low = O::lane32(lower, lane);
            if (Kind == 2) {
                const uint64_t bits = (O::lane64(alpha_bits, lane, 0) & 0xFFFFFF) |
                                      ((O::lane64(alpha_bits, lane, 1) & 0xFFFFFF) << 24);
                const uint64_t alpha = (up >> 24) | ((low >> 24) << 8) | (bits << 16);
                std::memcpy(block, &alpha, 8);
                block += 8;
            }
            const uint64_t colour = to_565(up) | (to_565(low) << 16) |
                                    (static_cast<uint64_t>(O::lane32(packed, lane)) << 32);
            std::memcpy(block, &colour, 8);
        }
    }
};

// Two encoders side by side: many blocks at once where whole groups fit, one at a time elsewhere.
template <class Many, class One>
struct paired_block_encoder {
    static constexpr int blocks = Many::blocks;

    template <int Kind>
    static void encode(const uint8_t* const rows[4], size_t offset, uint8_t* out)
    {
        Many::template encode<Kind>(rows, offset, out);
    }

    template <int Kind>
    static void encode_one(const uint8_t* const rows[4], size_t offset, uint8_t* out)
    {
        One::template encode<Kind>(rows, offset, out);
    }
};

} // namespace
