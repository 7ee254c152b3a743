// The 4:2:0 converter against libswscale's plain converter on the same planes (every combination
// of luma and chroma bytes, rows with padding): the same bytes in both pixel orders and both forms,
// every pixel written where libswscale leaves a row's last width % 8 pixels as they were, and bands
// the bytes of the whole.

#include "media/yuv420_rows.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct yuv_picture {
    int width;
    int height;
    int luma_stride;
    int chroma_stride;
    std::vector<uint8_t> luma;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;

    // Planes with padding past each row. At 4096 x 4096 every (luma, u, v) combination appears
    // once: chroma sample k holds u = k % 256 and v = k / 256 % 256, and its four pixels the lumas
    // 4 (k / 65536) to 4 (k / 65536) + 3. Other sizes hold a pseudo-random spread.
    yuv_picture(int w, int h) :
        width(w), height(h), luma_stride(w + 13), chroma_stride((w + 1) / 2 + 7),
        luma(size_t(luma_stride) * size_t(h)), u(size_t(chroma_stride) * size_t((h + 1) / 2)), v(u.size())
    {
        if (w == 4096 && h == 4096) {
            for (int cy = 0; cy < h / 2; ++cy) {
                for (int cx = 0; cx < w / 2; ++cx) {
                    const uint32_t k = uint32_t(cy) * uint32_t(w / 2) + uint32_t(cx);
                    u[size_t(cy) * size_t(chroma_stride) + size_t(cx)] = uint8_t(k);
                    v[size_t(cy) * size_t(chroma_stride) + size_t(cx)] = uint8_t(k >> 8);
                    for (int j = 0; j < 4; ++j) {
                        luma[size_t(2 * cy + j / 2) * size_t(luma_stride) + size_t(2 * cx + j % 2)] =
                            uint8_t((k >> 16) * 4 + uint32_t(j));
                    }
                }
            }
            return;
        }
        uint32_t state = 12345;
        const auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return uint8_t(state >> 16);
        };
        for (uint8_t& b : luma) {
            b = next();
        }
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = next();
            v[i] = next();
        }
    }
    yuv420_planes planes() const
    {
        yuv420_planes p;
        p.luma = luma.data();
        p.u = u.data();
        p.v = v.data();
        p.luma_stride = luma_stride;
        p.u_stride = chroma_stride;
        p.v_stride = chroma_stride;
        p.width = width;
        p.height = height;
        return p;
    }
};

// libswscale's bytes, as the movie reader asks for them; pixels it does not write keep 0x5A.
std::vector<uint8_t> library_bytes(const yuv_picture& picture, bool red_first)
{
    SwsContext* context = sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, picture.width,
                                         picture.height, red_first ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(size_t(picture.width) * size_t(picture.height) * 4 + 256, 0x5A);
    const uint8_t* source[4] = {picture.luma.data(), picture.u.data(), picture.v.data(), nullptr};
    const int source_strides[4] = {picture.luma_stride, picture.chroma_stride, picture.chroma_stride, 0};
    uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {picture.width * 4, 0, 0, 0};
    EXPECT_GT(sws_scale(context, source, source_strides, 0, picture.height, planes, strides), 0);
    sws_freeContext(context);
    out.resize(size_t(picture.width) * size_t(picture.height) * 4);
    return out;
}

TEST(yuv420_rows, the_bytes_of_the_library_converter_in_both_forms_and_orders)
{
    struct size_case {
        int width;
        int height;
    };
    // 4096 x 4096: every byte combination; 150 x 118 and 36 x 6: rows that end part-way through the
    // vector form's 16 pixels and the library's 8.
    const size_case sizes[] = {{4096, 4096}, {150, 118}, {36, 6}};
    for (const size_case& size : sizes) {
        const yuv_picture picture(size.width, size.height);
        for (const bool red_first : {true, false}) {
            // The order only places the bytes: every combination in one order is enough.
            if (!red_first && size.width == 4096) {
                continue;
            }
            const std::vector<uint8_t> expected = library_bytes(picture, red_first);
            for (const yuv_isa isa : {yuv_isa::portable, yuv_isa::avx2}) {
                if (!yuv_isa_available(isa)) {
                    continue;
                }
                std::vector<uint8_t> out(expected.size(), 0);
                convert_yuv420_rows_with(isa, picture.planes(), 0, size.height, out.data(), size.width * 4, red_first);
                const int library_width = size.width / 8 * 8;
                int64_t differing = 0;
                int64_t unwritten = 0;
                for (int y = 0; y < size.height; ++y) {
                    const uint8_t* ours = &out[size_t(y) * size_t(size.width) * 4];
                    const uint8_t* theirs = &expected[size_t(y) * size_t(size.width) * 4];
                    differing += std::equal(ours, ours + library_width * 4, theirs) ? 0 : 1;
                    for (int x = library_width; x < size.width; ++x) {
                        unwritten += theirs[x * 4] == 0x5A && theirs[x * 4 + 3] == 0x5A ? 1 : 0;
                        EXPECT_EQ(ours[x * 4 + 3], 255) << x << "," << y;
                    }
                }
                EXPECT_EQ(differing, 0) << "rows differ, " << size.width << " x " << size.height << (red_first ? " RGBA" : " BGRA")
                                        << (isa == yuv_isa::avx2 ? " AVX2" : " plain");
                EXPECT_EQ(unwritten, int64_t(size.width - library_width) * size.height)
                    << "the library leaves the last pixels of a row as they were";
            }
        }
    }
}

TEST(yuv420_rows, bands_give_the_bytes_of_the_whole_and_a_negative_stride_turns_the_rows)
{
    const yuv_picture picture(150, 118);
    const size_t row = 150 * 4;
    std::vector<uint8_t> whole(row * 118);
    convert_yuv420_rows(picture.planes(), 0, 118, whole.data(), ptrdiff_t(row), true);
    for (const int band : {2, 3, 16}) {
        std::vector<uint8_t> banded(whole.size(), 0);
        for (int top = 0; top < 118; top += band) {
            convert_yuv420_rows(picture.planes(), top, band, banded.data() + row * size_t(top), ptrdiff_t(row), true);
        }
        EXPECT_EQ(banded, whole) << "bands of " << band;
    }
    std::vector<uint8_t> turned(whole.size(), 0);
    convert_yuv420_rows(picture.planes(), 0, 118, turned.data() + row * 117, -ptrdiff_t(row), true);
    for (int y = 0; y < 118; ++y) {
        ASSERT_TRUE(std::equal(whole.begin() + ptrdiff_t(row) * y, whole.begin() + ptrdiff_t(row) * (y + 1),
                               turned.begin() + ptrdiff_t(row) * (117 - y)))
            << y;
    }
}

}  // namespace
