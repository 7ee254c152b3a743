// The DXT encoder: every form of the block encoder against a plain transcription of the block
// rule, the edge blocks, rows given with a stride, the image layout as libsquish decodes it, and
// the image size rule.

#include "media/dxt_compressor.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using image = std::vector<uint8_t>;

// The block rule, step by step, on 16 RGBA pixels (pixel k = 4 x row + column).
void rule_block(const uint8_t px[16][4], int kind, uint8_t* out)
{
    int lo[4];
    int hi[4];
    int upper[4];
    int lower[4];
    for (int c = 0; c < 4; ++c) {
        lo[c] = 255;
        hi[c] = 0;
        for (int k = 0; k < 16; ++k) {
            lo[c] = std::min<int>(lo[c], px[k][c]);
            hi[c] = std::max<int>(hi[c], px[k][c]);
        }
        // The ends move in by a sixteenth of the channel's span, rounded down. With lo 30 and hi
        // 200 the span is 170 and the inset 10, so lower is 40 and upper 190. A span below 16
        // gives inset 0 and keeps the true extremes. Upper can't fall below lower, because the two
        // insets together take at most an eighth of the span.
        const int inset = (hi[c] - lo[c]) >> 4;
        lower[c] = lo[c] + inset;
        upper[c] = hi[c] - inset;
    }
    // Kind 2 puts 8 bytes of alpha in front of the colour block: two end values, then 48 bits of
    // indices. Moving out on by 8 at the end lets the colour code below serve both kinds
    // unchanged.
    if (kind == 2) {
        const int a0 = upper[3];
        const int a1 = lower[3];
        // Half a step of the seven-step alpha ramp. Adding it to a ramp value gives the threshold
        // between that value and the next one up, so counting thresholds finds a near entry
        // without measuring distances. With a0 190 and a1 40, mid is 10 and the thresholds are 50,
        // 178, 157, 135, 114, 92 and 71.
        const int mid = (a0 - a1) / 14;
        const int t[7] = {a1 + mid,
                          (6 * a0 + a1) / 7 + mid,
                          (5 * a0 + 2 * a1) / 7 + mid,
                          (4 * a0 + 3 * a1) / 7 + mid,
                          (3 * a0 + 4 * a1) / 7 + mid,
                          (2 * a0 + 5 * a1) / 7 + mid,
                          (a0 + 6 * a1) / 7 + mid};
        uint64_t bits = 0;
        for (int k = 0; k < 16; ++k) {
            int n = 0;
            for (int i = 0; i < 7; ++i) {
                n += t[i] >= px[k][3] ? 1 : 0;
            }
            // Here n is the ramp position counted down from a0: 0 at the top, 7 at the bottom. The
            // format stores a0 as index 0, a1 as index 1 and the values between as 2 to 7, so n +
            // 1 wraps 7 to 0 and the next line swaps 0 and 1. With the ends 190 and 40, alpha 100
            // lies at or below four thresholds, so n is 4 and the index 5, which decodes to (3 x
            // 190 + 4 x 40) / 7 = 104.
            int index = (n + 1) & 7;
            index = index == 0 ? 1 : index == 1 ? 0 : index;
            // Pixel 0 takes the lowest three bits, and sixteen pixels fill exactly the 48 bits
            // written out below, lowest byte first.
            bits |= static_cast<uint64_t>(index) << (3 * k);
        }
        out[0] = static_cast<uint8_t>(a0);
        out[1] = static_cast<uint8_t>(a1);
        for (int i = 0; i < 6; ++i) {
            out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
        }
        out += 8;
    }
    const auto to_565 = [](const int* v) { return ((v[0] & 0xF8) << 8) | ((v[1] & 0xFC) << 3) | (v[2] >> 3); };
    // Rounds a colour to 5:6:5 and fills the low bits with copies of the high ones, as a decoder
    // does, so distances are measured to colours that will really be shown. Red 200 becomes 200 |
    // 6 = 206. Alpha is 0 in both ends and so in the two mixed entries too: a pixel's alpha then
    // adds the same amount to all four distances and can't change the choice.
    const auto widen = [](const int* v, int* c) {
        c[0] = (v[0] & 0xF8) | (v[0] >> 5);
        c[1] = (v[1] & 0xFC) | (v[1] >> 6);
        c[2] = (v[2] & 0xF8) | (v[2] >> 5);
        c[3] = 0;
    };
    int palette[4][4];
    widen(upper, palette[0]);
    widen(lower, palette[1]);
    for (int c = 0; c < 4; ++c) {
        // Entry 2 lies a third of the way from upper to lower and entry 3 two thirds, in the order
        // the format gives its indices. The division drops the remainder, and a rounded one could
        // turn near-ties the other way.
        palette[2][c] = (2 * palette[0][c] + palette[1][c]) / 3;
        palette[3][c] = (palette[0][c] + 2 * palette[1][c]) / 3;
    }
    uint32_t indices = 0;
    for (int k = 0; k < 16; ++k) {
        int d[4] = {0, 0, 0, 0};
        for (int e = 0; e < 4; ++e) {
            for (int c = 0; c < 4; ++c) {
                d[e] += std::abs(px[k][c] - palette[e][c]);
            }
        }
        // The three comparisons build the two index bits without a search for the minimum. The
        // high bit is set when a mixed entry beats both ends, the low bit when entry 3 beats
        // entries 0 and 2. A pixel near the lower end thus gets 1, since entry 3 is closer than 0
        // and 2 but not closer than 1. All comparisons are strict, so four equal distances give
        // index 0; an encoder form that used >= would differ here.
        const bool x0 = d[0] > d[2] && d[1] > d[2];
        const bool x1 = d[0] > d[3] && d[1] > d[3];
        const bool x2 = d[0] > d[3] && d[2] > d[3];
        indices |= static_cast<uint32_t>(2 * (x0 || x1) + x2) << (2 * k);
    }
    // Upper is at least lower in each channel, so c0 is at least c1. DXT1 reads c0 > c1 as the
    // four-colour palette used here. If both pack to the same value, all palette entries are equal
    // and the indices are all 0, which gives the same colour in either mode.
    const int c0 = to_565(upper);
    const int c1 = to_565(lower);
    const uint8_t colour[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), uint8_t(indices),
                               uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
    std::copy(colour, colour + 8, out);
}

// The whole image by the rule: ceil(w/4) x ceil(h/4) blocks, edge blocks repeating the last
// column and row.
image rule_image(const image& src, int w, int h, int kind)
{
    const int bw = (w + 3) / 4;
    const int bh = (h + 3) / 4;
    const int bytes = kind == 1 ? 8 : 16;
    image out(static_cast<size_t>(bw) * bh * bytes);
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            uint8_t px[16][4];
            for (int k = 0; k < 16; ++k) {
                // For a width of 70 the last block covers columns 68 to 71, and columns 70 and 71
                // read column 69 again. Rows are held to h - 1 in the same way, so no pixel
                // outside the source is read.
                const int x = std::min(bx * 4 + k % 4, w - 1);
                const int y = std::min(by * 4 + k / 4, h - 1);
                std::copy_n(&src[(static_cast<size_t>(y) * w + x) * 4], 4, px[k]);
            }
            rule_block(px, kind, &out[(static_cast<size_t>(by) * bw + bx) * bytes]);
        }
    }
    return out;
}

// Photographic-like: gradients, a little noise, and edges where the light changes.
image photo_like(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    // The standard fixes the numbers mt19937 gives for a seed, but not how this distribution maps
    // them, so the pictures may differ between standard libraries. Tests should compare with
    // results computed from the same picture, not with stored bytes.
    std::uniform_int_distribution<int> noise(-4, 4);
    image px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            const int v[4] = {40 + x * 180 / w, 30 + y * 200 / h, 128 + int(90 * std::sin(x * 0.07 + y * 0.05)),
                              128 + int(100 * std::cos(x * 0.03 - y * 0.06))};
            // Diagonal stripes and 24 x 16 patches are in shade. Shade halves red, green and blue
            // but leaves alpha alone, so colour edges come without alpha edges.
            const bool shade = (x * 3 + y * 5) % 97 < 40 || (x / 24 + y / 16) % 3 == 0;
            for (int c = 0; c < 4; ++c) {
                p[c] = static_cast<uint8_t>(std::clamp((shade && c < 3 ? v[c] / 2 : v[c]) + noise(rng), 0, 255));
            }
        }
    }
    return px;
}

// Hard edges between unrelated colours, wrapping ramps and noise: blocks of every span and many
// near-ties between palette entries.
image hard_edges(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    image px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            // Cells of 13 x 9 pixels don't line up with the 4 x 4 blocks, so their borders cut
            // through the inside of many blocks. Marked cells have inverted colour and near-opaque
            // alpha.
            const bool edge = ((x / 13) + (y / 9)) % 5 == 0;
            // The max keeps the divisor from being 0 for an image one pixel wide or high. The blue
            // ramp wraps: x + y of 85 gives 255 and 86 gives 2, a jump between neighbouring
            // pixels.
            const int base[4] = {x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), (x + y) * 3 % 256,
                                 edge ? 255 : (x * 7 + y * 3) % 256};
            for (int c = 0; c < 4; ++c) {
                const int v = (edge && c < 3 ? 255 - base[c] : base[c]) + noise(rng);
                p[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return px;
}

// Independent bytes in all four channels, so whole blocks tend to have wide spans and colours that
// lie far from the line between the two ends.
image random_bytes(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    image px(static_cast<size_t>(w) * h * 4);
    for (auto& b : px) {
        b = static_cast<uint8_t>(rng());
    }
    return px;
}

// Every block with its own base and span per channel, from flat to full range.
image random_spans(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    image px(static_cast<size_t>(w) * h * 4);
    for (int by = 0; by < h; by += 4) {
        for (int bx = 0; bx < w; bx += 4) {
            for (int c = 0; c < 4; ++c) {
                // About one span in four is drawn from 0 to 3, the others from 0 to 255, so that
                // tiny spans are not rare. The base is then limited to 255 - span: a span of 200
                // allows bases 0 to 55, and base plus offset can't pass 255.
                const int span = static_cast<int>(rng() % 4 == 0 ? rng() % 4 : rng() % 256);
                const int base = static_cast<int>(rng() % (256 - span));
                for (int y = by; y < std::min(h, by + 4); ++y) {
                    for (int x = bx; x < std::min(w, bx + 4); ++x) {
                        px[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>(base + rng() % (span + 1));
                    }
                }
            }
        }
    }
    return px;
}

// Blocks of one colour each (alpha too), every fifth with one pixel off by one, so that flat
// blocks stand alone, side by side and beside nearly flat ones.
image flat_blocks(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    image px(static_cast<size_t>(w) * h * 4);
    int block = 0;
    for (int by = 0; by < h; by += 4) {
        for (int bx = 0; bx < w; bx += 4, ++block) {
            const uint32_t colour = static_cast<uint32_t>(rng());
            for (int y = by; y < std::min(h, by + 4); ++y) {
                for (int x = bx; x < std::min(w, bx + 4); ++x) {
                    for (int c = 0; c < 4; ++c) {
                        px[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>(colour >> (8 * c));
                    }
                }
            }
            if (block % 5 == 4) {
                // Aims at row 2, column 1 of the block, held inside the image so that a cut-off
                // edge block changes one of its own pixels. Flipping the lowest bit moves the
                // value by exactly one and can't wrap: 255 becomes 254 and 0 becomes 1.
                uint8_t& channel = px[(static_cast<size_t>(std::min(h - 1, by + 2)) * w + std::min(w - 1, bx + 1)) * 4 + rng() % 4];
                channel = static_cast<uint8_t>(channel ^ 1);
            }
        }
    }
    return px;
}

// Forms that dxt_isa_available turns down are left out, so the tests still run on a processor
// without them but then check fewer forms.
std::vector<dxt_isa> available_forms()
{
    std::vector<dxt_isa> forms;
    for (dxt_isa isa : {dxt_isa::portable, dxt_isa::sse2, dxt_isa::avx2, dxt_isa::avx512}) {
        if (dxt_isa_available(isa)) {
            forms.push_back(isa);
        }
    }
    return forms;
}

// Encodes with one given form and returns just the bytes written. The checks are EXPECT, not
// ASSERT, because GoogleTest's fatal assertions can't be used in a function that returns a value.
image encode_with(dxt_isa isa, const image& src, int w, int h, int kind)
{
    // The 32 spare bytes hold a known pattern, and any of them changed after the call shows a
    // write beyond the end.
    image out(static_cast<size_t>(dxt_image_size(w, h, kind == 1 ? 0x83F0 : 0x83F3)) + 32, 0xCD);
    const int64_t written = encode_dxt_band_with(isa, kind, w, h, src.data(), out.data());
    EXPECT_EQ(written, int64_t((w + 3) / 4) * ((h + 3) / 4) * (kind == 1 ? 8 : 16));
    EXPECT_TRUE(std::all_of(out.begin() + written, out.end(), [](uint8_t b) { return b == 0xCD; }))
        << "wrote past the image";
    out.resize(static_cast<size_t>(written));
    return out;
}

// Puts values together from single bytes, lowest first, so the result depends neither on the
// host's byte order nor on alignment: bytes A1 74 read as 0x74A1.
uint16_t u16(const image& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t u32(const image& b, size_t at) { return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16); }
uint64_t u48(const image& b, size_t at) { return u32(b, at) | (static_cast<uint64_t>(u16(b, at + 4)) << 32); }

// Compares whole images byte for byte, so a different choice in a single tie fails the test. The
// rule's image is computed once per source and kind and serves for all forms.
TEST(dxt_compressor, every_form_follows_the_block_rule)
{
    struct source {
        const char* name;
        int w;
        int h;
        image px;
    };
    // The sizes matter as much as the contents. 70 x 37 gives 18 x 10 blocks, with two real
    // columns in the last column of blocks and one real row in the last row. 1 x 1 and 6 x 2 don't
    // fill even one block in height.
    const source sources[] = {
        {"photo 64x48", 64, 48, photo_like(64, 48, 1)},
        {"hard edges 70x37 (edge blocks)", 70, 37, hard_edges(70, 37, 2)},
        {"random 40x24", 40, 24, random_bytes(40, 24, 3)},
        {"random spans 128x64", 128, 64, random_spans(128, 64, 8)},
        {"flat blocks 70x37 (edge blocks)", 70, 37, flat_blocks(70, 37, 9)},
        {"flat 8x8", 8, 8, image(8 * 8 * 4, 0x7F)},
        {"random 13x9 (edge blocks)", 13, 9, random_bytes(13, 9, 4)},
        {"random 1x1", 1, 1, random_bytes(1, 1, 5)},
        {"random 4x4", 4, 4, random_bytes(4, 4, 6)},
        {"random 6x2", 6, 2, random_bytes(6, 2, 7)},
    };
    for (const source& s : sources) {
        for (int kind : {1, 2}) {
            const image expected = rule_image(s.px, s.w, s.h, kind);
            for (dxt_isa isa : available_forms()) {
                EXPECT_EQ(encode_with(isa, s.px, s.w, s.h, kind), expected)
                    << s.name << ", DXT" << (kind == 1 ? 1 : 5) << ", form " << int(isa);
            }
        }
    }
    // The public encoders use one of the forms.
    const image& px = sources[1].px;
    // These buffers have exactly the size dxt_image_size gives, so comparing the returned count
    // with them also checks that the size rule and the encoders agree: 180 blocks make 1440 and
    // 2880 bytes.
    image dxt1(static_cast<size_t>(dxt_image_size(70, 37, 0x83F0)));
    image dxt5(static_cast<size_t>(dxt_image_size(70, 37, 0x83F3)));
    EXPECT_EQ(encode_dxt1_band(70, 37, px.data(), dxt1.data()), int64_t(dxt1.size()));
    EXPECT_EQ(encode_dxt5_band(70, 37, px.data(), dxt5.data()), int64_t(dxt5.size()));
    EXPECT_EQ(dxt1, rule_image(px, 70, 37, 1));
    EXPECT_EQ(dxt5, rule_image(px, 70, 37, 2));
}

// Checks the packed fields against values worked out by hand, so a mistake shared by rule_block
// and the encoder would still show up for these blocks.
TEST(dxt_compressor, edge_blocks)
{
    struct block_case {
        const char* name;
        bool narrow;
        uint8_t px[16][4];
    };
    std::vector<block_case> cases(3, block_case{"", false, {}});
    cases[0].name = "one colour";
    cases[1].name = "red 200 and 203";
    cases[2].name = "span below 16";
    cases[2].narrow = true;
    for (int k = 0; k < 16; ++k) {
        const uint8_t one[4] = {90, 17, 200, 77};
        std::copy(one, one + 4, cases[0].px[k]);
        // 200 and 203 share their top five bits, so both ends pack to the same red although the
        // pixels differ. The span of 3 gives no inset.
        const uint8_t reds[4] = {uint8_t(k % 2 ? 200 : 203), 40, 60, 255};
        std::copy(reds, reds + 4, cases[1].px[k]);
        // The different remainders give each channel its own span, 15, 14, 8 and 13, all below 16,
        // so the inset is 0 and the ends must be the true extremes.
        const uint8_t narrow[4] = {uint8_t(100 + k % 16), uint8_t(150 - k % 15), uint8_t(7 + k % 9), uint8_t(30 + k % 14)};
        std::copy(narrow, narrow + 4, cases[2].px[k]);
    }
    for (const block_case& c : cases) {
        image px(64);
        for (int k = 0; k < 16; ++k) {
            std::copy_n(c.px[k], 4, &px[(k / 4) * 16 + (k % 4) * 4]);
        }
        for (dxt_isa isa : available_forms()) {
            const image dxt1 = encode_with(isa, px, 4, 4, 1);
            const image dxt5 = encode_with(isa, px, 4, 4, 2);
            // The second half of a DXT5 block must be the DXT1 block of the same pixels, so the
            // colour checks below need to look at dxt1 alone.
            EXPECT_EQ(image(dxt5.begin() + 8, dxt5.end()), dxt1) << c.name;
            if (c.narrow) {
                // True extremes: red 100..115, green 136..150, blue 7..15, alpha 30..43.
                EXPECT_EQ(u16(dxt1, 0), ((115 & 0xF8) << 8) | ((150 & 0xFC) << 3) | (15 >> 3)) << c.name;
                EXPECT_EQ(u16(dxt1, 2), ((100 & 0xF8) << 8) | ((136 & 0xFC) << 3) | (7 >> 3)) << c.name;
                // Alpha ends are stored in full 8 bits, so they can be compared without masking.
                EXPECT_EQ(dxt5[0], 43);
                EXPECT_EQ(dxt5[1], 30);
                continue;
            }
            EXPECT_EQ(u16(dxt1, 0), u16(dxt1, 2)) << c.name;
            EXPECT_EQ(u32(dxt1, 4), 0u) << c.name << ": every colour index 0";
            EXPECT_EQ(dxt5[0], dxt5[1]) << c.name;
            // With equal alpha ends, mid is 0 and all seven thresholds equal the pixel's alpha, so
            // n is 7 and the index 1. Sixteen times the bits 001 make this number.
            EXPECT_EQ(u48(dxt5, 2), 0x249249249249ull) << c.name << ": every alpha index 1";
        }
    }
}

// Rows given with a stride: a picture kept top row first and encoded from its last row up gives
// the bytes of the picture turned upside down, and rows with room between them those of the rows
// packed; edge blocks repeat the right rows either way.
TEST(dxt_compressor, rows_from_the_bottom_and_with_room_between)
{
    // 64 x 48 has whole blocks, 70 x 37 has cut-off ones on both sides, and 3 x 5 is narrower than
    // one block but needs two rows of them.
    for (const auto& [w, h] : {std::pair{64, 48}, std::pair{70, 37}, std::pair{3, 5}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const image px = photo_like(w, h, 11);
        const size_t row = static_cast<size_t>(w) * 4;
        image turned(px.size());
        for (int y = 0; y < h; ++y) {
            std::copy_n(&px[(h - 1 - y) * row], row, &turned[y * row]);
        }
        const image expected = encode_with(dxt_best_isa(), turned, w, h, 1);
        image out(expected.size() + 32, 0xCD);
        // The start is the last row in memory, and the stride leads back to the first. For 70 x 37
        // a row has 280 bytes: the start is at 10080, and 36 steps of -280 end at 0. The cast to a
        // signed type must come before the minus, which on size_t would wrap to a huge value.
        ASSERT_EQ(encode_dxt1_rows(w, h, &px[(h - 1) * row], -static_cast<ptrdiff_t>(row), out.data()),
                  static_cast<int64_t>(expected.size()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + expected.size(), out.end(), [](uint8_t b) { return b == 0xCD; }));

        // The 20 bytes after each row hold 0x55, so an encoder that ran on into the gap instead of
        // repeating the last column would give different blocks.
        const size_t wide_row = row + 20;
        image wide(wide_row * h, 0x55);
        for (int y = 0; y < h; ++y) {
            std::copy_n(&px[y * row], row, &wide[y * wide_row]);
        }
        ASSERT_EQ(encode_dxt1_rows(w, h, wide.data(), static_cast<ptrdiff_t>(wide_row), out.data()),
                  static_cast<int64_t>(expected.size()));
        const image packed = encode_with(dxt_best_isa(), px, w, h, 1);
        EXPECT_TRUE(std::equal(packed.begin(), packed.end(), out.begin()));
    }
}

// Decoded with libsquish: the layout it reads (ceil(w/4) blocks per row) and the error it shows.
TEST(dxt_compressor, libsquish_decodes_the_images)
{
    // Flat 4x4 cells decode to their colour up to the 5:6:5 steps, wherever the block edges fall
    // in an image whose sides are not multiples of 4.
    const int w = 37;
    const int h = 23;
    // 37 x 23 needs 10 x 6 blocks. A layout with 37 / 4 = 9 blocks per row would shift the later
    // rows and put wrong colours in the cells.
    image cells(static_cast<size_t>(w) * h * 4);
    std::mt19937 rng(11);
    for (int by = 0; by < (h + 3) / 4; ++by) {
        for (int bx = 0; bx < (w + 3) / 4; ++bx) {
            const uint32_t colour = rng();
            for (int y = by * 4; y < std::min(h, by * 4 + 4); ++y) {
                for (int x = bx * 4; x < std::min(w, bx * 4 + 4); ++x) {
                    for (int c = 0; c < 4; ++c) {
                        cells[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>(colour >> (8 * c));
                    }
                }
            }
        }
    }
    for (int kind : {1, 2}) {
        const image dxt = encode_with(dxt_best_isa(), cells, w, h, kind);
        image decoded(cells.size());
        squish::DecompressImage(decoded.data(), w, h, dxt.data(), kind == 1 ? squish::kDxt1 : squish::kDxt5);
        for (size_t i = 0; i < cells.size(); ++i) {
            const int channel = static_cast<int>(i % 4);
            // Replacing the low three bits of red and blue can move a value by at most 7, and the
            // low two bits of green by at most 3; 200 decodes to 206, for example. Flat alpha
            // comes back exactly in DXT5. DXT1 is not asked to keep alpha here, so its limit of
            // 255 accepts any value.
            const int limit = channel == 3 ? (kind == 1 ? 255 : 0) : channel == 1 ? 3 : 7;
            ASSERT_LE(std::abs(decoded[i] - cells[i]), limit) << "DXT" << kind << " byte " << i;
        }
    }

    // A photographic picture: the error of this encoder is about that of libsquish's range fit.
    const int pw = 128;
    const int ph = 64;
    const image photo = photo_like(pw, ph, 12);
    // The reference is built block by block, 32 x 16 blocks of 16 bytes. Both sides are multiples
    // of 4, so no block needs pixels from outside the picture.
    image squished(static_cast<size_t>(pw / 4) * (ph / 4) * 16);
    for (int by = 0; by < ph / 4; ++by) {
        for (int bx = 0; bx < pw / 4; ++bx) {
            uint8_t block[64];
            for (int y = 0; y < 4; ++y) {
                std::copy_n(&photo[(static_cast<size_t>(by * 4 + y) * pw + bx * 4) * 4], 16, block + 16 * y);
            }
            squish::Compress(block, &squished[(static_cast<size_t>(by) * (pw / 4) + bx) * 16],
                             squish::kDxt5 | squish::kColourRangeFit);
        }
    }
    // Peak signal-to-noise ratio in decibels, over either the alpha bytes or the three colour
    // bytes of each pixel; higher is better. The divisor counts one or three samples per pixel to
    // match. A mean squared error of 25 gives about 34.2.
    const auto psnr = [&](const image& dxt, int flags, bool alpha) {
        image decoded(photo.size());
        squish::DecompressImage(decoded.data(), pw, ph, dxt.data(), flags);
        double error = 0;
        for (size_t i = 0; i < photo.size(); ++i) {
            if ((i % 4 == 3) == alpha) {
                error += (double(decoded[i]) - double(photo[i])) * (double(decoded[i]) - double(photo[i]));
            }
        }
        return 10 * std::log10(255.0 * 255.0 / (error / (double(pw) * ph * (alpha ? 1 : 3))));
    };
    const double squish_colour = psnr(squished, squish::kDxt5, false);
    const double squish_alpha = psnr(squished, squish::kDxt5, true);
    // The checks below are relative to libsquish, so a poor reference would let a poor encoder
    // pass. 30 dB means a mean squared error of about 65.
    ASSERT_GT(squish_colour, 30.0);
    const image dxt1 = encode_with(dxt_best_isa(), photo, pw, ph, 1);
    const image dxt5 = encode_with(dxt_best_isa(), photo, pw, ph, 2);
    // One decibel less allows about 1.26 times the squared error. Alpha is compared for DXT5
    // alone.
    EXPECT_GT(psnr(dxt1, squish::kDxt1, false), squish_colour - 1.0);
    EXPECT_GT(psnr(dxt5, squish::kDxt5, false), squish_colour - 1.0);
    EXPECT_GT(psnr(dxt5, squish::kDxt5, true), squish_alpha - 1.0);
}

TEST(dxt_compressor, image_size)
{
    struct size_case {
        int w;
        int h;
        uint32_t format;
        int64_t bytes;
    };
    // 5 x 5 rounds up to 2 x 2 blocks, giving 32 or 64 bytes, and 0 x 0 still counts as one block.
    // 1921 x 1081 needs 481 x 271 blocks. The last case is 2 to the power 32 and would become 0 in
    // 32-bit arithmetic. The two formats expected to give 0 show that the one-block minimum
    // doesn't apply to them.
    const size_case cases[] = {
        {0, 0, 0x83F0, 8},       {0, 0, 0x83F3, 16},     {5, 5, 0x83F1, 32},     {5, 5, 0x83F3, 64},
        {5, 5, 0x83A0, 32},      {5, 5, 0x83A1, 32},     {5, 5, 0x83A2, 64},     {5, 5, 0x83A3, 64},
        {5, 5, 0x83F2, 64},      {1920, 1080, 0x83F0, 1036800}, {1920, 1080, 0x83F3, 2073600},
        {1921, 1081, 0x83F0, 1042808}, {5, 5, 0x1908, 0}, {0, 0, 0x8C4C, 0},
        {65536, 65536, 0x83F3, 4294967296LL},
    };
    for (const size_case& c : cases) {
        // std::hex comes after the sides, so a failure prints those in decimal and the format in
        // hexadecimal.
        EXPECT_EQ(dxt_image_size(c.w, c.h, c.format), c.bytes) << c.w << "x" << c.h << " format " << std::hex << c.format;
    }
}

} // namespace
