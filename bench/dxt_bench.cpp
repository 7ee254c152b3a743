// DXT encoding of 1920x1080 photographic-like frames: megapixels per second and PSNR (decoded with
// libsquish) of the media engine's encoder (DXT1 and DXT5, each form of the block encoder on one
// thread, and the threaded driver on 4 workers), stb_dxt and libsquish's range fit. The program's
// aim: one thread of the media engine's encoder at ten times the speed of stb_dxt.

#include "media/dxt_compressor.h"
#include "media/qel_dxtthread.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb_dxt.h>
#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int frame_width = 1920;
constexpr int frame_height = 1080;
constexpr int frame_count = 3;

using image = std::vector<uint8_t>;

// Gradients and waves as background, objects with hard edges and shading on top, a little sensor
// noise, and an alpha that varies smoothly with a few hard steps.
image photo_frame(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-4, 4);
    struct object {
        int x;
        int y;
        int radius;
        bool disc;
        int rgb[3];
    };
    std::vector<object> objects;
    for (int i = 0; i < 40; ++i) {
        const int level = 40 + static_cast<int>(rng() % 180);
        object o{static_cast<int>(rng() % frame_width), static_cast<int>(rng() % frame_height),
                 20 + static_cast<int>(rng() % 200), rng() % 2 == 0,
                 {level + static_cast<int>(rng() % 30), level, level - static_cast<int>(rng() % 30)}};
        objects.push_back(o);
    }
    image px(static_cast<size_t>(frame_width) * frame_height * 4);
    for (int y = 0; y < frame_height; ++y) {
        for (int x = 0; x < frame_width; ++x) {
            int v[4] = {60 + x * 150 / frame_width, 40 + y * 170 / frame_height,
                        120 + static_cast<int>(80 * std::sin(x * 0.011 + y * 0.007)),
                        128 + static_cast<int>(110 * std::cos(x * 0.004 - y * 0.009))};
            for (const object& o : objects) {
                const int dx = x - o.x;
                const int dy = y - o.y;
                const bool inside = o.disc ? dx * dx + dy * dy < o.radius * o.radius
                                           : std::abs(dx) < o.radius && std::abs(dy) < o.radius / 2;
                if (inside) {
                    const double shade = 0.6 + 0.4 * (dx + o.radius) / (2.0 * o.radius);
                    for (int c = 0; c < 3; ++c) {
                        v[c] = static_cast<int>(o.rgb[c] * shade);
                    }
                    v[3] = 255;
                }
            }
            uint8_t* p = &px[(static_cast<size_t>(y) * frame_width + x) * 4];
            for (int c = 0; c < 4; ++c) {
                p[c] = static_cast<uint8_t>(std::clamp(v[c] + noise(rng), 0, 255));
            }
        }
    }
    return px;
}

// The frames for DXT1 are opaque (the callers make them so for libsquish); DXT5 keeps the alpha.
const std::vector<image>& frames(int kind)
{
    static const std::vector<image> with_alpha = [] {
        std::vector<image> f;
        for (int i = 0; i < frame_count; ++i) {
            f.push_back(photo_frame(1234 + i));
        }
        return f;
    }();
    static const std::vector<image> opaque = [] {
        std::vector<image> f = with_alpha;
        for (image& px : f) {
            for (size_t i = 3; i < px.size(); i += 4) {
                px[i] = 255;
            }
        }
        return f;
    }();
    return kind == 1 ? opaque : with_alpha;
}

// PSNR of the decoded colour (and alpha for DXT5) against the source frame.
void report_quality(benchmark::State& state, const image& source, const image& dxt, int kind)
{
    image decoded(source.size());
    squish::DecompressImage(decoded.data(), frame_width, frame_height, dxt.data(),
                            kind == 1 ? squish::kDxt1 : squish::kDxt5);
    double colour = 0;
    double alpha = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        const double e = double(decoded[i]) - double(source[i]);
        (i % 4 == 3 ? alpha : colour) += e * e;
    }
    const double pixels = double(frame_width) * frame_height;
    state.counters["PSNR_rgb"] = 10 * std::log10(255.0 * 255.0 / (colour / (3 * pixels)));
    if (kind == 2) {
        state.counters["PSNR_a"] = 10 * std::log10(255.0 * 255.0 / (alpha / pixels));
    }
}

template <class Encode>
void run(benchmark::State& state, int kind, Encode encode)
{
    const auto& f = frames(kind);
    image out(static_cast<size_t>(dxt_image_size(frame_width, frame_height, kind == 1 ? 0x83F0 : 0x83F3)));
    size_t n = 0;
    for (auto _ : state) {
        encode(f[n % frame_count], out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        ++n;
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(n) * frame_width * frame_height / 1e6,
                                                    benchmark::Counter::kIsRate);
    encode(f[0], out);
    report_quality(state, f[0], out, kind);
}

void ours_one_thread(benchmark::State& state, dxt_isa isa, int kind)
{
    if (!dxt_isa_available(isa)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    run(state, kind, [&](const image& src, image& out) {
        encode_dxt_band_with(isa, kind, frame_width, frame_height, src.data(), out.data());
    });
}

void ours_threaded(benchmark::State& state, int kind)
{
    run(state, kind, [&](const image& src, image& out) {
        compress_dxt_threaded(frame_width, frame_height, src.data(), out.data(), kind, 4);
    });
}

void stb(benchmark::State& state, int kind)
{
    run(state, kind, [&](const image& src, image& out) {
        uint8_t* dst = out.data();
        uint8_t block[64];
        for (int by = 0; by < frame_height / 4; ++by) {
            for (int bx = 0; bx < frame_width / 4; ++bx) {
                for (int y = 0; y < 4; ++y) {
                    std::copy_n(&src[(static_cast<size_t>(by * 4 + y) * frame_width + bx * 4) * 4], 16, block + 16 * y);
                }
                stb_compress_dxt_block(dst, block, kind == 2 ? 1 : 0, STB_DXT_NORMAL);
                dst += kind == 1 ? 8 : 16;
            }
        }
    });
}

void squish_range_fit(benchmark::State& state, int kind)
{
    run(state, kind, [&](const image& src, image& out) {
        squish::CompressImage(src.data(), frame_width, frame_height, out.data(),
                              (kind == 1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourRangeFit);
    });
}

} // namespace

BENCHMARK_CAPTURE(ours_one_thread, dxt1_avx2, dxt_isa::avx2, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt1_sse2, dxt_isa::sse2, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt1_portable, dxt_isa::portable, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_threaded, dxt1_4_workers, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_one_thread, dxt5_avx2, dxt_isa::avx2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt5_sse2, dxt_isa::sse2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt5_portable, dxt_isa::portable, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_threaded, dxt5_4_workers, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stb, dxt1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stb, dxt5, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(squish_range_fit, dxt1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(squish_range_fit, dxt5, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // libsquish compresses images on OpenMP threads, which read their number when the program
    // loads: start again with one thread, as the program runs it.
    const char* omp_threads = std::getenv("OMP_NUM_THREADS");
    if (!omp_threads || std::string(omp_threads) != "1") {
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    wxInitializer toolkit; // the driver's worker threads
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
