// DXT encoding of 1920x1080 photographic-like frames: megapixels per second and PSNR (decoded with
// libsquish) of the media engine's encoder (DXT1 and DXT5, each form of the block encoder on one
// thread, and the threaded driver on every worker of its pool, one per processor this process may
// run on: taskset limits them), stb_dxt and libsquish's range fit. The threaded driver also runs
// beside a plain persistent-pool reference with the same number of threads ("ratio" is ours over
// the reference), and with two workers beside one thread of the workers' priority
// ("speedup"). The program's aims: one thread of the media engine's DXT1 encoder at 2,000 Mpx/s
// or more with AVX2, the threaded driver at 0.9 of the reference or better, and two workers on two
// processors at 1.8 times one thread or more.

#include "media/dxt_compressor.h"
#include "media/dxt_worker_pool.h"
#include "media/qel_dxtthread.h"
#include "platform/process.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb_dxt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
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

int processors()
{
    return platform::usable_processor_count();
}

void ours_threaded(benchmark::State& state, int kind)
{
    dxt_worker_pool::start_shared(processors());
    run(state, kind, [&](const image& src, image& out) {
        compress_dxt_threaded(frame_width, frame_height, src.data(), out.data(), kind, dxt_all_workers);
    });
    dxt_worker_pool::stop_shared();
}

// The reference: a plain pool of n threads that live across calls. A call publishes the frame,
// wakes them, and waits until each has encoded its band (the same bands as the driver's). Its
// threads run at the driver's worker priority (10), so that both meet the same competition on a
// busy machine.
class reference_pool {
public:
    explicit reference_pool(int n) : count(n)
    {
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([this, i] {
                platform::set_current_thread_priority(10);
                work(i);
            });
        }
    }
    ~reference_pool()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& t : threads) {
            t.join();
        }
    }

    void encode(const uint8_t* source, uint8_t* destination, int kind)
    {
        const std::vector<int> heights = dxt_band_heights(frame_height, count);
        std::unique_lock<std::mutex> guard(lock);
        job_source = source;
        job_destination = destination;
        job_kind = kind;
        job_heights = heights;
        remaining = count;
        ++generation;
        wake.notify_all();
        done.wait(guard, [this] { return remaining == 0; });
    }

private:
    void work(int index)
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return stopping || generation != seen; });
            if (stopping) {
                return;
            }
            seen = generation;
            int rows_before = 0;
            for (int i = 0; i < index; ++i) {
                rows_before += job_heights[i];
            }
            const int rows = job_heights[index];
            const uint8_t* src = job_source + static_cast<size_t>(rows_before) * frame_width * 4;
            uint8_t* dst = job_destination + static_cast<size_t>(rows_before / 4) * (frame_width / 4) * (job_kind == 1 ? 8 : 16);
            const int kind = job_kind;
            guard.unlock();
            if (kind == 1) {
                encode_dxt1_band(frame_width, rows, src, dst);
            } else {
                encode_dxt5_band(frame_width, rows, src, dst);
            }
            guard.lock();
            if (--remaining == 0) {
                done.notify_one();
            }
        }
    }

    const int count;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    bool stopping = false;
    uint64_t generation = 0;
    int remaining = 0;
    const uint8_t* job_source = nullptr;
    uint8_t* job_destination = nullptr;
    int job_kind = 1;
    std::vector<int> job_heights;
    std::vector<std::thread> threads;
};

// The threaded driver with `workers` workers (on the process's pool) beside a reference pool of
// `reference_threads` threads, one frame each in turn over the same frames, so that both meet the
// same machine load. Gives the seconds of each and the megapixels each encoded.
struct alternating_times {
    double ours_seconds = 0;
    double reference_seconds = 0;
    double megapixels = 0;
};

alternating_times time_beside_reference(benchmark::State& state, int kind, int workers, int reference_threads)
{
    dxt_worker_pool::start_shared(processors());
    reference_pool reference(reference_threads);
    const auto& f = frames(kind);
    image out(static_cast<size_t>(dxt_image_size(frame_width, frame_height, kind == 1 ? 0x83F0 : 0x83F3)));
    using clock_type = std::chrono::steady_clock;
    alternating_times times;
    int frames_each = 0;
    for (auto _ : state) {
        for (int i = 0; i < 400; ++i) {
            const uint8_t* frame = f[i % frame_count].data();
            const auto start = clock_type::now();
            compress_dxt_threaded(frame_width, frame_height, frame, out.data(), kind, workers);
            const auto middle = clock_type::now();
            reference.encode(frame, out.data(), kind);
            const auto end = clock_type::now();
            times.ours_seconds += std::chrono::duration<double>(middle - start).count();
            times.reference_seconds += std::chrono::duration<double>(end - middle).count();
            ++frames_each;
        }
        benchmark::DoNotOptimize(out.data());
    }
    dxt_worker_pool::stop_shared();
    times.megapixels = double(frames_each) * frame_width * frame_height / 1e6;
    return times;
}

// The driver beside a plain pool of as many threads.
void threaded_vs_reference_pool(benchmark::State& state, int kind)
{
    const int workers = static_cast<int>(state.range(0));
    const alternating_times t = time_beside_reference(state, kind, workers, workers);
    state.counters["ours_Mpx/s"] = t.megapixels / t.ours_seconds;
    state.counters["reference_Mpx/s"] = t.megapixels / t.reference_seconds;
    state.counters["ratio"] = t.reference_seconds / t.ours_seconds;
}

// The driver with two workers beside one thread of the workers' priority encoding the whole frame
// (the reference pool with one thread).
void two_workers_vs_one_thread(benchmark::State& state, int kind)
{
    const alternating_times t = time_beside_reference(state, kind, 2, 1);
    state.counters["two_workers_Mpx/s"] = t.megapixels / t.ours_seconds;
    state.counters["one_thread_Mpx/s"] = t.megapixels / t.reference_seconds;
    state.counters["speedup"] = t.reference_seconds / t.ours_seconds;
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

BENCHMARK_CAPTURE(ours_one_thread, dxt1_avx512, dxt_isa::avx512, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt1_avx2, dxt_isa::avx2, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt1_sse2, dxt_isa::sse2, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt1_portable, dxt_isa::portable, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_threaded, dxt1_all_workers, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_one_thread, dxt5_avx512, dxt_isa::avx512, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt5_avx2, dxt_isa::avx2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt5_sse2, dxt_isa::sse2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_one_thread, dxt5_portable, dxt_isa::portable, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_threaded, dxt5_all_workers, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(threaded_vs_reference_pool, dxt1, 1)->Arg(2)->Arg(4)->Arg(processors())->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(threaded_vs_reference_pool, dxt5, 2)->Arg(2)->Arg(4)->Arg(processors())->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(two_workers_vs_one_thread, dxt1, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(two_workers_vs_one_thread, dxt5, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
