/*
 * Compresses rows of four-byte pixels into DXT1 or DXT5 blocks with the widest instruction set the
 * build and processor offer. The public encoders differ only in kind, stride and choice of
 * instruction set; they all end in encode_rows_with, which hands the image to a vector form or to
 * the plain encoder here. The plain path goes through the shared block walk, which repeats edge
 * pixels and deals with one-colour blocks itself, so the encoder sees only mixed ones. Each call
 * returns the bytes written, and the destination must already have room for them.
 */
#include "media/dxt_compressor.h"
#include "platform/cpu_features.h"

#include "media/dxt_block_walk.h"
#include "media/dxt_vector_forms.h"

namespace {

// The block rule written plainly, one pixel and one channel at a time.
struct plain_block_encoder {
    static constexpr int blocks = 1;

    // The first channel lands in the top five bits: 255, 128, 64 becomes 0xFC08.
    static uint16_t to_565(const uint8_t* c)
    {
        return static_cast<uint16_t>(((c[0] & 0xF8) << 8) | ((c[1] & 0xFC) << 3) | (c[2] >> 3));
    }

    // Low byte first whatever the host's byte order; bits above 16 are dropped, which lets the
    // caller pass the whole index word.
    static void put16(uint8_t* out, uint32_t v)
    {
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
    }

    template <int Kind>
    static void encode_one(const uint8_t* const rows[4], size_t offset, uint8_t* out)
    {
        uint8_t lo[4] = {255, 255, 255, 255};
        uint8_t hi[4] = {0, 0, 0, 0};
        for (int y = 0; y < 4; ++y) {
            const uint8_t* p = rows[y] + offset;
            for (int i = 0; i < 16; ++i) {
                const int c = i & 3;
                lo[c] = p[i] < lo[c] ? p[i] : lo[c];
                hi[c] = p[i] > hi[c] ? p[i] : hi[c];
            }
        }
        uint8_t upper[4];
        uint8_t lower[4];
        // Pulls both ends inward by a sixteenth of the range, each channel on its own: 16 to 240
        // becomes 30 to 226. The inset is too small for the ends to cross, so upper is at least
        // lower in every channel and color0 never sorts below color1, which would select DXT1's
        // three-colour mode.
        for (int c = 0; c < 4; ++c) {
            const int inset = (hi[c] - lo[c]) >> 4;
            upper[c] = static_cast<uint8_t>(hi[c] - inset);
            lower[c] = static_cast<uint8_t>(lo[c] + inset);
        }

        if (Kind == 2) {
            const int a0 = upper[3];
            const int a1 = lower[3];
            // Half a step between neighbouring alpha values. Added to each value, it makes the
            // thresholds lie midway, so counting them finds the nearest value.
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
                const int a = rows[k / 4][offset + (k % 4) * 4 + 3];
                int n = 0;
                for (int j = 0; j < 7; ++j) {
                    n += t[j] >= a;
                }
                // Turns the count into DXT5's code order, where 0 and 1 are the ends and 2 to 7
                // run downwards between them. Block alphas from 0 to 240 give ends 225 and 15;
                // alpha 100 has four thresholds at or above it, so it takes code 5, which decodes
                // to 105.
                int index = (n + 1) & 7;
                if (index < 2) {
                    index ^= 1;
                }
                bits |= static_cast<uint64_t>(index) << (3 * k);
            }
            out[0] = static_cast<uint8_t>(a0);
            out[1] = static_cast<uint8_t>(a1);
            for (int b = 0; b < 6; ++b) {
                out[2 + b] = static_cast<uint8_t>(bits >> (8 * b));
            }
            // The alpha half comes first in a DXT5 block; from here on both kinds write the same
            // eight colour bytes.
            out += 8;
        }

        // The palette on the 5:6:5 values widened back to 8 bits; alpha adds the same amount to
        // every distance and is left out.
        int palette[4][3];
        // Distances are taken to the colours after 5:6:5 rounding, not to the exact ends: an upper
        // red of 226 counts as 231.
        for (int c = 0; c < 3; ++c) {
            const int shift = c == 1 ? 6 : 5;
            const int keep = c == 1 ? 0xFC : 0xF8;
            palette[0][c] = (upper[c] & keep) | (upper[c] >> shift);
            palette[1][c] = (lower[c] & keep) | (lower[c] >> shift);
            palette[2][c] = (2 * palette[0][c] + palette[1][c]) / 3;
            palette[3][c] = (palette[0][c] + 2 * palette[1][c]) / 3;
        }
        uint32_t indices = 0;
        for (int k = 0; k < 16; ++k) {
            const uint8_t* p = rows[k / 4] + offset + (k % 4) * 4;
            int d[4];
            for (int e = 0; e < 4; ++e) {
                d[e] = 0;
                for (int c = 0; c < 3; ++c) {
                    const int diff = p[c] - palette[e][c];
                    d[e] += diff < 0 ? -diff : diff;
                }
            }
            // The comparisons are strict, so ties fall to index 0. That matters when both ends
            // round to the same 5:6:5 value: DXT1 then reads index 3 as black, but all four
            // distances are equal and no pixel gets it.
            const bool x0 = d[0] > d[2] && d[1] > d[2];
            const bool x1 = d[0] > d[3] && d[1] > d[3];
            const bool x2 = d[0] > d[3] && d[2] > d[3];
            indices |= static_cast<uint32_t>(2 * (x0 || x1) + x2) << (2 * k);
        }
        put16(out, to_565(upper));
        put16(out + 2, to_565(lower));
        put16(out + 4, indices);
        put16(out + 6, indices >> 16);
    }

    // The walk calls encode_one for single blocks, but its other branch is still compiled, so this
    // member has to exist.
    template <int Kind>
    static void encode(const uint8_t* const rows[4], size_t offset, uint8_t* out)
    {
        encode_one<Kind>(rows, offset, out);
    }
};

int64_t encode_plain(int kind, int width, int height, const uint8_t* source, ptrdiff_t stride, uint8_t* destination)
{
    return walk_dxt_blocks_of_kind<plain_block_encoder>(kind, width, height, source, stride, destination);
}

int64_t encode_rows_with(dxt_isa isa, int kind, int width, int height, const uint8_t* first_row, ptrdiff_t stride,
                         uint8_t* destination)
{
    // An unavailable set drops straight to the plain encoder, not to the next narrower one.
    if (!dxt_isa_available(isa)) {
        isa = dxt_isa::portable;
    }
#if DXT_HAS_VECTOR_FORMS
    if (isa == dxt_isa::avx512) {
        return encode_dxt_band_avx512(kind, width, height, first_row, stride, destination);
    }
    if (isa == dxt_isa::avx2) {
        return encode_dxt_band_avx2(kind, width, height, first_row, stride, destination);
    }
    if (isa == dxt_isa::sse2) {
        return encode_dxt_band_sse2(kind, width, height, first_row, stride, destination);
    }
#endif
    return encode_plain(kind, width, height, first_row, stride, destination);
}

} // namespace

// Sides round up to whole blocks: 10 x 6 counts as 12 x 8, giving 48 bytes for DXT1 and 96 for
// DXT5. A known format yields at least one block, even for an empty image, while an unknown one
// yields 0.
int64_t dxt_image_size(int width, int height, uint32_t internal_format)
{
    const int64_t w = width > 0 ? (static_cast<int64_t>(width) + 3) / 4 * 4 : 0;
    const int64_t h = height > 0 ? (static_cast<int64_t>(height) + 3) / 4 * 4 : 0;
    const int64_t product = w * h;
    switch (internal_format) {
    case 0x83A0: // GL_RGB_S3TC
    case 0x83A1: // GL_RGB4_S3TC
    case 0x83F0: // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    case 0x83F1: // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
        return product / 2 < 8 ? 8 : product / 2;
    case 0x83A2: // GL_RGBA_S3TC
    case 0x83A3: // GL_RGBA4_S3TC
    case 0x83F2: // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
    case 0x83F3: // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
        return product < 16 ? 16 : product;
    default:
        return 0;
    }
}

bool dxt_isa_available(dxt_isa isa)
{
    switch (isa) {
    case dxt_isa::portable:
        return true;
    case dxt_isa::sse2:
        return DXT_HAS_VECTOR_FORMS != 0;
    case dxt_isa::avx2: {
        // The processor is asked once and the result kept for later calls.
        static const bool available = (DXT_HAS_VECTOR_FORMS && cpu_supports_avx2());
        return available;
    }
    case dxt_isa::avx512: {
        static const bool available = (DXT_HAS_VECTOR_FORMS && cpu_supports_avx512bw());
        return available;
    }
    }
    return false;
}

dxt_isa dxt_best_isa()
{
    static const dxt_isa best = dxt_isa_available(dxt_isa::avx512) ? dxt_isa::avx512
                                : dxt_isa_available(dxt_isa::avx2) ? dxt_isa::avx2
                                : dxt_isa_available(dxt_isa::sse2) ? dxt_isa::sse2
                                                                   : dxt_isa::portable;
    return best;
}

int64_t encode_dxt_band_with(dxt_isa isa, int kind, int width, int height, const uint8_t* source,
                             uint8_t* destination)
{
    // Rows are taken as tightly packed, four bytes a pixel. A negative width gives stride 0, and
    // the walk then writes nothing.
    return encode_rows_with(isa, kind, width, height, source, static_cast<ptrdiff_t>(width > 0 ? width : 0) * 4,
                            destination);
}

int64_t encode_dxt1_band(int width, int height, const uint8_t* source, uint8_t* destination)
{
    return encode_dxt_band_with(dxt_best_isa(), 1, width, height, source, destination);
}

int64_t encode_dxt5_band(int width, int height, const uint8_t* source, uint8_t* destination)
{
    return encode_dxt_band_with(dxt_best_isa(), 2, width, height, source, destination);
}

// The stride is the caller's, so rows may be padded. For a picture stored bottom row first, pass
// its top row, the last in memory, and a negative stride.
int64_t encode_dxt1_rows(int width, int height, const uint8_t* first_row, ptrdiff_t stride, uint8_t* destination)
{
    return encode_rows_with(dxt_best_isa(), 1, width, height, first_row, stride, destination);
}
