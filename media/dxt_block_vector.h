#pragma once
// Inside the DXT encoder: the block rule on vectors, written once over a small set of vector
// operations (O) and compiled for SSE2 (one block per call) and AVX2 (two adjacent blocks, one in
// each 128-bit half; every operation used works within a half). Each form includes this in its
// own translation unit, after choosing its instruction set, so everything here has internal
// linkage.
//
// O gives: type V; lanes (blocks per vector); load; zero; set1_16/32/64; setr16; byte operations
// min_u8, max_u8, subs_u8, add8, sub8; and_, or_, xor_; word operations add16, sub16, mullo16,
// mulhi_u16, madd16, cmpgt16, min16; sad_u8; packs32, packus16; unpacklo8, unpacklo16,
// unpackhi16, unpacklo32, unpacklo64; shifts srli16, srli32, slli32, srli64, slli64, bsrli (bytes)
// and shuffles shuffle32, shufflelo16, shufflehi16 with constant arguments, all within each
// block's 128 bits; store_qwords and store_blocks write each block's low 64 bits or all its 128
// bits to consecutive blocks.

#include <cstddef>
#include <cstdint>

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

    // Distances of the 16 pixels to one palette colour, each plus an amount of its own that is
    // the same for every colour (so the comparisons between colours are those of the distances):
    // pixels as words, 0-7 in first and 8-15 in second, in the order 0 2 1 3 4 6 5 7 (and 8 up
    // likewise). ce holds the colour at the even pixel of each 64-bit half and zeros at the odd
    // one, co the other way round; a sum of absolute differences of a row against ce is the even
    // pixel's distance plus its alpha and the odd pixel's four bytes, which no colour changes.
    static void distances(const V r[4], V ce, V co, V& first, V& second)
    {
        const V s0 = O::packs32(O::sad_u8(r[0], ce), O::sad_u8(r[0], co));
        const V s1 = O::packs32(O::sad_u8(r[1], ce), O::sad_u8(r[1], co));
        const V s2 = O::packs32(O::sad_u8(r[2], ce), O::sad_u8(r[2], co));
        const V s3 = O::packs32(O::sad_u8(r[3], ce), O::sad_u8(r[3], co));
        first = O::packs32(s0, s1);
        second = O::packs32(s2, s3);
    }

    // Two-bit colour index words (0 to 3) from the distances of eight pixels:
    // x0 = d0 > d2 and d1 > d2, x1 = d0 > d3 and d1 > d3, x2 = d0 > d3 and d2 > d3,
    // index = 2 (x0 or x1) + x2; each "both greater" is "the smaller one greater".
    static V colour_indices(V d0, V d1, V d2, V d3)
    {
        const V nearer01 = O::min16(d0, d1);
        const V x0_or_x1 = O::or_(O::cmpgt16(nearer01, d2), O::cmpgt16(nearer01, d3));
        const V x2 = O::cmpgt16(O::min16(d0, d2), d3);
        return O::sub16(O::and_(x0_or_x1, O::set1_16(2)), x2);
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
        // The end colours side by side: upper in dwords 0 and 2, lower in dwords 1 and 3.
        const V ends = O::unpacklo32(O::sub8(hi, inset), O::add8(lo, inset));

        // Palette: the widened end colours (c0, c1) and the two thirds between them (c2, c3),
        // rounded down, each pair in dwords 0 and 1 with zeros above.
        const V zero = O::zero();
        const V c01 = widen_565(ends);
        const V c01w = O::unpacklo8(c01, zero);
        const V third = O::set1_16(21846); // x * 21846 >> 16 is x / 3 for x up to 765
        const V c23w = O::mulhi_u16(O::add16(O::add16(c01w, c01w), O::template shuffle32<0x4E>(c01w)), third);
        const V z01 = O::unpacklo64(c01, zero);
        const V z23 = O::unpacklo64(O::packus16(c23w, c23w), zero);

        V d[4][2];
        // Colour k of a pair at the even pixel's place (dwords k, 2, k, 2) and at the odd one's.
        distances(r, O::template shuffle32<0x88>(z01), O::template shuffle32<0x22>(z01), d[0][0], d[0][1]);
        distances(r, O::template shuffle32<0x99>(z01), O::template shuffle32<0x66>(z01), d[1][0], d[1][1]);
        distances(r, O::template shuffle32<0x88>(z23), O::template shuffle32<0x22>(z23), d[2][0], d[2][1]);
        distances(r, O::template shuffle32<0x99>(z23), O::template shuffle32<0x66>(z23), d[3][0], d[3][1]);
        const V first = colour_indices(d[0][0], d[1][0], d[2][0], d[3][0]);
        const V second = colour_indices(d[0][1], d[1][1], d[2][1], d[3][1]);
        // Two bits per pixel into one 32-bit word, pixel k at bit 2k: the words come in the order
        // 0 2 1 3, so the first sums weigh them 1, 16, 4, 64 and give the four bytes in pairs.
        const V weights = O::setr16(1, 16, 4, 64, 1, 16, 4, 64);
        V packed = O::packs32(O::madd16(first, weights), O::madd16(second, weights));
        packed = O::madd16(packed, O::set1_16(1));
        packed = O::packs32(packed, packed);
        packed = O::packus16(packed, packed);

        // color0 and color1 in 5:6:5 as the low words of dword 0, the indices in dword 1.
        const V c565 = O::or_(O::or_(O::template slli32<8>(O::and_(ends, O::set1_32(0xF8))),
                                     O::and_(O::template srli32<5>(ends), O::set1_32(0x7E0))),
                              O::and_(O::template srli32<19>(ends), O::set1_32(0x1F)));
        const V colour_block = O::unpacklo32(O::template shufflelo16<0x08>(c565), packed);

        if (Kind == 1) {
            O::store_qwords(out, colour_block);
            return;
        }

        const V a_first = O::packs32(O::template srli32<24>(r[0]), O::template srli32<24>(r[1]));
        const V a_second = O::packs32(O::template srli32<24>(r[2]), O::template srli32<24>(r[3]));
        const V a01 = O::template srli32<24>(ends); // alpha0 and alpha1 in dwords 0 and 1 (and 2, 3)
        const V a01w = O::packs32(a01, a01);        // ... in words 0 and 1 (and 2, 3 ...)
        const V alpha0 = O::template shuffle32<0x00>(O::template shufflelo16<0x00>(a01w));
        const V alpha1 = O::template shuffle32<0x00>(O::template shufflelo16<0x55>(a01w));
        // x * 4682 >> 16 is x / 14 for x up to 255; x * 9363 >> 16 is x / 7 for x up to 1785.
        const V mid = O::mulhi_u16(O::sub16(alpha0, alpha1), O::set1_16(4682));
        const V weighted = O::add16(O::mullo16(alpha0, O::setr16(0, 6, 5, 4, 3, 2, 1, 0)),
                                    O::mullo16(alpha1, O::setr16(7, 1, 2, 3, 4, 5, 6, 0)));
        const V thresholds = O::add16(O::mulhi_u16(weighted, O::set1_16(9363)), mid);
        const V low_pairs = O::unpacklo16(thresholds, thresholds);
        const V high_pairs = O::unpackhi16(thresholds, thresholds);
        const V i_first = alpha_indices(a_first, low_pairs, high_pairs);
        const V i_second = alpha_indices(a_second, low_pairs, high_pairs);
        // Three bits per pixel: 12 bits per four pixels in each 32-bit lane, 24 bits per eight
        // pixels in each 64-bit half, then the 48 bits of all sixteen in the low half.
        V alpha_bits = O::packs32(O::madd16(i_first, O::set1_32(0x00080001)),
                                  O::madd16(i_second, O::set1_32(0x00080001)));
        alpha_bits = O::madd16(alpha_bits, O::set1_32(0x00400001));
        alpha_bits = O::and_(O::or_(alpha_bits, O::template srli64<20>(alpha_bits)), O::set1_64(0xFFFFFF));
        alpha_bits = O::or_(alpha_bits, O::template slli64<24>(O::template bsrli<8>(alpha_bits)));
        // alpha0 and alpha1 as the first two bytes, the indices after them.
        const V alpha_ends = O::and_(O::or_(a01, O::template srli64<24>(a01)), O::set1_64(0xFFFF));
        const V alpha_block = O::or_(alpha_ends, O::template slli64<16>(alpha_bits));
        O::store_blocks(out, O::unpacklo64(alpha_block, colour_block));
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
