#include "framepress/qelse_framecompressor.h"
#include "framepress/qelse_job.h"
#include "media/qel_cache_chunk.h"
#include "tests/framepress/dxt1_pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// A width x height BGRA frame, top row first, every pixel the given colour.
std::vector<uint8_t> solid_frame(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255)
{
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = b;
        frame[i + 1] = g;
        frame[i + 2] = r;
        frame[i + 3] = a;
    }
    return frame;
}

uint16_t colour0_of_block(const uint8_t* dxt, int block)
{
    return static_cast<uint16_t>(dxt[block * 8] | dxt[block * 8 + 1] << 8);
}

std::vector<uint8_t> unpacked(const qelse_framecompressor& compressor)
{
    std::vector<uint8_t> out(qelse_framecompressor::dxt_size(compressor.width(), compressor.height()));
    const uint64_t length = lzf_unpack(compressor.lzf_data(), compressor.compressed_length(), out.data(), out.size());
    out.resize(length);
    return out;
}

}  // namespace

TEST(FrameCompressor, BufferSizes)
{
    const struct {
        int width, height;
        uint64_t dxt;
    } rows[] = {{1, 1, 8}, {4, 4, 8}, {5, 5, 32}, {10, 6, 48}, {1920, 1080, 1036800}};
    for (const auto& row : rows) {
        EXPECT_EQ(qelse_framecompressor::dxt_size(row.width, row.height), row.dxt) << row.width << "x" << row.height;
    }
    // LZF's worst case: n + n/32 + 16.
    EXPECT_EQ(qelse_framecompressor::lzf_capacity(8), 24u);
    EXPECT_EQ(qelse_framecompressor::lzf_capacity(1000), 1047u);
}

// A frame red in its top half and blue in its bottom half: every mode stores the bottom row
// first and red in the high five bits of each 565 colour.
TEST(FrameCompressor, RowsFlippedAndRedInTheHighBitsInEveryMode)
{
    const int w = 8;
    const int h = 8;
    std::vector<uint8_t> frame = solid_frame(w, h, 0, 0, 255);
    for (int y = h / 2; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &frame[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = 255;
            p[2] = 0;
        }
    }
    for (int mode = 0; mode < qelse_quality_count; ++mode) {
        SCOPED_TRACE(qelse_quality_name(mode));
        qelse_framecompressor compressor(w, h, mode);
        compressor.load(frame.data());
        // The first stored row is the last decoded one (blue, still BGRA before compress).
        EXPECT_EQ(compressor.pixel_data()[0], 255);
        EXPECT_EQ(compressor.pixel_data()[2], 0);
        compressor.compress();
        // Now red, green, blue, alpha.
        EXPECT_EQ(compressor.pixel_data()[0], 0);
        EXPECT_EQ(compressor.pixel_data()[2], 255);
        const std::vector<uint8_t> dxt = unpacked(compressor);
        ASSERT_EQ(dxt.size(), 32u);
        // Block rows from the bottom of the picture: first blue, then red (either end colour
        // may carry it; the other may be black).
        for (int block = 0; block < 2; ++block) {
            EXPECT_EQ(colour0_of_block(dxt.data(), block) | colour0_of_block(dxt.data() + 2, block), 0x001F) << block;
            EXPECT_EQ(colour0_of_block(dxt.data(), 2 + block) | colour0_of_block(dxt.data() + 2, 2 + block), 0xF800)
                << block;
        }
        const std::vector<uint8_t> decoded = decode_dxt1(dxt.data(), w, h);
        EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
        EXPECT_EQ(std::vector<uint8_t>(decoded.end() - 4, decoded.end()), (std::vector<uint8_t>{255, 0, 0, 255}));
    }
}

TEST(FrameCompressor, SingleColourBlockOfTheFastMode)
{
    const std::vector<uint8_t> frame = solid_frame(4, 4, 30, 140, 200);
    qelse_framecompressor compressor(4, 4, qelse_quality_fast);
    compressor.load(frame.data());
    compressor.compress();
    const std::vector<uint8_t> dxt = unpacked(compressor);
    ASSERT_EQ(dxt.size(), 8u);
    EXPECT_EQ(colour0_of_block(dxt.data(), 0), colour0_of_block(dxt.data() + 2, 0));
    EXPECT_EQ(dxt[4] | dxt[5] | dxt[6] | dxt[7], 0);
}

// Movies are played as RGB DXT1: no mode may give a pixel the transparent index, whatever the
// decoded alpha says. A frame a decoder writes straight into the rows (red first, top row first)
// gives the same record as the same frame loaded from BGRA.
TEST(FrameCompressor, TransparentPixelsAreEncodedOpaque)
{
    const int w = 12;
    const int h = 8;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    std::mt19937 random(7);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(random());
    }
    for (int mode = 0; mode < qelse_quality_count; ++mode) {
        SCOPED_TRACE(qelse_quality_name(mode));
        qelse_framecompressor compressor(w, h, mode);
        compressor.load(frame.data());
        compressor.compress();
        const std::vector<uint8_t> dxt = unpacked(compressor);
        ASSERT_EQ(dxt.size(), qelse_framecompressor::dxt_size(w, h));
        const std::vector<uint8_t> decoded = decode_dxt1(dxt.data(), w, h);
        for (size_t i = 3; i < decoded.size(); i += 4) {
            ASSERT_EQ(decoded[i], 255) << "pixel " << i / 4;
        }

        qelse_framecompressor direct(w, h, mode);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* from = &frame[(static_cast<size_t>(y) * w + x) * 4];
                uint8_t* to = direct.rgba_rows() + (static_cast<size_t>(y) * w + x) * 4;
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = from[3];
            }
        }
        direct.loaded_rgba();
        direct.compress();
        EXPECT_EQ(unpacked(direct), dxt);
        // "Fast" encodes those rows where the decoder left them, from the last one up.
        const size_t row = static_cast<size_t>(w) * 4;
        for (int y = 0; y < h; ++y) {
            const int kept = mode == qelse_quality_fast ? h - 1 - y : y;
            EXPECT_TRUE(std::equal(compressor.pixel_data() + y * row, compressor.pixel_data() + (y + 1) * row,
                                   direct.pixel_data() + kept * row))
                << "row " << y;
        }
    }
}

// Noise does not compress: the LZF buffer still holds it, down to a single block.
TEST(FrameCompressor, IncompressibleFramesFitTheLzfBuffer)
{
    for (int side : {1, 4, 64}) {
        SCOPED_TRACE(side);
        std::vector<uint8_t> frame(static_cast<size_t>(side) * side * 4);
        std::mt19937 random(static_cast<uint32_t>(side));
        for (uint8_t& byte : frame) {
            byte = static_cast<uint8_t>(random());
        }
        qelse_framecompressor compressor(side, side, qelse_quality_fast);
        compressor.load(frame.data());
        compressor.start();
        compressor.wait();
        ASSERT_GT(compressor.compressed_length(), 0u);
        const std::vector<uint8_t> dxt = unpacked(compressor);
        ASSERT_EQ(dxt.size(), qelse_framecompressor::dxt_size(side, side));
        EXPECT_TRUE(std::equal(dxt.begin(), dxt.end(), compressor.dxt_data()));
    }
}
