// The encoder on a 1920x1080 clip: frames per second and PSNR of each quality mode, on one
// processor and on all, beside `ffmpeg -c:v hap` and `-c:v hap -format hap_q` encoding the same
// clip in the same run. Each figure covers the whole job: reading the movie, compressing and
// writing; "Fast / hap" is the ratio of the two rates at each thread count. "CPU ms/frame" is the
// processor time each took (all its threads), which a busy machine changes less than the rates.
// PSNR is over red, green and blue against the clip's frames.
// The program's aims: "Fast" at three times Hap's rate or more at the same thread count; "Ultra
// Quality" at Hap's PSNR or above.
//
// Usage: framepress_bench [frames] [fast]  (default 30 frames; the clip is made with ffmpeg in a
// temporary folder; "fast" runs only "Fast" beside `-c:v hap`, for repeated runs)

#include "framepress/qelse_compressthread.h"
#include "framepress/qelse_framecompressor.h"
#include "media/movie_reader.h"
#include "media/qel_cache_chunk.h"

#include <omp.h>
#include <sched.h>
#include <sys/resource.h>
#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Squared error sums over red, green and blue, turned into PSNR.
struct error_sum {
    double sum = 0.0;
    double samples = 0.0;
    void add(int a, int b)
    {
        const double d = a - b;
        sum += d * d;
        samples += 1.0;
    }
    double psnr() const { return samples == 0 || sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / sum); }
};

// The clip's frames as RGB, top row first, as ffmpeg decodes them.
std::vector<uint8_t> rgb_frames(const std::string& movie, const std::string& folder, const std::string& name)
{
    const std::string raw = folder + "/" + name + ".rgb";
    if (!run("ffmpeg -v error -y -i '" + movie + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'")) {
        return {};
    }
    std::vector<uint8_t> bytes = read_file(raw);
    fs::remove(raw);
    return bytes;
}

// PSNR of the chunks in a cache folder against the clip's frames.
double chunk_psnr(const std::string& cache, const std::vector<uint8_t>& reference, int frames)
{
    error_sum error;
    const uint64_t dxt_size = qelse_framecompressor::dxt_size(width, height);
    std::vector<uint8_t> dxt(dxt_size);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int first = 0; first < frames; first += cache_chunk_frames) {
        const std::vector<uint8_t> file = read_file(cache + cache_chunk_file_name(first));
        const qel_cache_chunk_header header = decode_chunk_header(file.data(), file.size());
        const qel_chunk_walk walk = walk_chunk_records(file.data(), file.size(), header, first, frames);
        for (const qel_chunk_frame_entry& entry : walk.entries) {
            if (lzf_unpack(file.data() + entry.data_offset, entry.data_size, dxt.data(), dxt.size()) != dxt_size) {
                return 0.0;
            }
            squish::DecompressImage(rgba.data(), width, height, dxt.data(), squish::kDxt1);
            const uint8_t* frame = &reference[static_cast<size_t>(entry.frame) * width * height * 3];
            for (int y = 0; y < height; ++y) {
                const uint8_t* a = &rgba[static_cast<size_t>(height - 1 - y) * width * 4];
                const uint8_t* b = frame + static_cast<size_t>(y) * width * 3;
                for (int x = 0; x < width; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        error.add(a[x * 4 + c], b[x * 3 + c]);
                    }
                }
            }
        }
    }
    return error.psnr();
}

double frames_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty()) {
        return 0.0;
    }
    error_sum error;
    for (size_t i = 0; i < a.size(); ++i) {
        error.add(a[i], b[i]);
    }
    return error.psnr();
}

// Processor time of this process's threads (children: of the commands it ran and waited for).
double cpu_seconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processors the program may use when it starts, and a way back to them.
cpu_set_t& original_processors()
{
    static cpu_set_t set = [] {
        cpu_set_t all;
        CPU_ZERO(&all);
        sched_getaffinity(0, sizeof all, &all);
        return all;
    }();
    return set;
}

// One processor (the first the program may use), or all of them again.
void use_processors(bool one)
{
    cpu_set_t set = original_processors();
    if (one) {
        CPU_ZERO(&set);
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &original_processors())) {
                CPU_SET(i, &set);
                break;
            }
        }
    }
    sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

int main(int argc, char** argv)
{
    // The allocator as the program sets it up.
    qelse_compressthread::prepare_process_memory();
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const bool fast_only = argc > 2 && std::string(argv[2]) == "fast";
    char pattern[] = "/tmp/framepress_bench_XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string folder = pattern;
    const std::string clip = folder + "/clip.mp4";
    // A detailed moving picture with a little grain, as camera footage has.
    if (!run("ffmpeg -v error -y -f lavfi -i 'testsrc2=size=1920x1080:rate=30,noise=alls=6:allf=t+u' -frames:v " +
             std::to_string(frames) + " -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p '" + clip + "'")) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    const std::vector<uint8_t> reference = rgb_frames(clip, folder, "clip");
    if (reference.size() != static_cast<size_t>(frames) * width * height * 3) {
        std::fprintf(stderr, "the clip does not have %d frames\n", frames);
        return 1;
    }
    const std::string config = folder + "/config.xml";
    std::ofstream(config) << "<VantorellConfiguration20><Configuration0><filecache usecache=\"2\" abspath=\""
                          << folder << "/cache/\" /></Configuration0></VantorellConfiguration20>\n";
    omp_set_num_threads(1);  // the PSNR decoding on this thread

    std::printf("%d frames of 1920x1080 (%s)\n", frames, clip.c_str());
    std::printf("%-28s %8s %10s %9s %13s\n", "encoder", "threads", "frames/s", "PSNR dB", "CPU ms/frame");
    original_processors();
    const int all = qelse_processor_count();
    for (int threads : {1, all}) {
        use_processors(threads == 1);
        double fast_rate = 0.0;
        double hap_rate = 0.0;
        for (int mode = 0; mode < (fast_only ? 1 : qelse_quality_count); ++mode) {
            fs::remove_all(folder + "/cache");
            qelse_compress_settings settings;
            settings.config_file = config;
            settings.processors = threads;
            qelse_joblist list;
            list.running = true;
            qelse_events events;
            qelse_compressthread thread(list, events, settings);
            qelse_job job;
            job.path = clip;
            job.quality = mode;
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = cpu_seconds(RUSAGE_SELF);
            const std::string message = thread.encode_job(job);
            const double seconds = seconds_since(start);
            const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_start;
            if (message != qelse_message_no_error) {
                std::printf("%-28s %8d   %s\n", qelse_quality_name(mode), threads, message.c_str());
                continue;
            }
            const double psnr = chunk_psnr(folder + "/cache/clipmp4/", reference, frames);
            std::printf("%-28s %8d %10.1f %9.2f %13.2f\n", qelse_quality_name(mode), threads, frames / seconds, psnr,
                        1000.0 * cpu / frames);
            if (mode == qelse_quality_fast) {
                fast_rate = frames / seconds;
            }
            std::fflush(stdout);
        }
        for (const char* format : {"hap", "hap_q"}) {
            if (fast_only && std::string(format) != "hap") {
                continue;
            }
            const std::string out = folder + "/" + format + ".mov";
            const std::string thread_option = threads == 1 ? " -threads 1 -filter_threads 1" : "";
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = cpu_seconds(RUSAGE_CHILDREN);
            const bool ok = run("ffmpeg -v error -y" + thread_option + " -i '" + clip + "'" + thread_option +
                                " -c:v hap -format " + format + " '" + out + "'");
            const double seconds = seconds_since(start);
            const double cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu_start;
            const double psnr = ok ? frames_psnr(rgb_frames(out, folder, format), reference) : 0.0;
            std::printf("%-28s %8d %10.1f %9.2f %13.2f\n", (std::string("ffmpeg -c:v hap -format ") + format).c_str(),
                        threads, ok ? frames / seconds : 0.0, psnr, 1000.0 * cpu / frames);
            std::fflush(stdout);
            if (ok && std::string(format) == "hap") {
                hap_rate = frames / seconds;
            }
        }
        std::printf("%-28s %8d %10.2f\n", "Fast / hap", threads, hap_rate > 0.0 ? fast_rate / hap_rate : 0.0);
    }
    use_processors(false);
    fs::remove_all(folder);
    return 0;
}
