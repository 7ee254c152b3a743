// Decoding speed of the movie reader on two 1920x1080 h264 movies (a clean one at crf 20 and a hard
// one with grain at crf 12, about 20 Mb/s) beside `ffmpeg -benchmark -i same.mp4 -f null -` on the
// same file in the same run: first both on one processor (ffmpeg with `-threads 1`; the reader
// takes as many threads as it may use processors, here one), then both on every processor this
// process may use, then four readers side by side.
// Usage: movie_decode_bench [folder for the movies]  (default: ./test_media)

#include "bench/bench_support.h"
#include "media/movie_reader.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Frames decoded in one pass over the movie; with `planes`, each picture is also copied out as
// the playback pipeline does (Y, V, U). `seconds` gets the decoding time without the opening,
// as ffmpeg's own figure leaves its opening out too.
int64_t decode_all(const std::string& path, bool planes, double* seconds = nullptr)
{
    movie_reader reader(path);
    if (reader.open() != movie_ok) {
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    const int w = reader.width();
    const int h = reader.height();
    std::vector<uint8_t> buffer(static_cast<size_t>(w) * h * 3 / 2 + 16);
    int64_t frames = 0;
    while (reader.next_frame() == movie_ok) {
        if (planes) {
            reader.copy_planes(buffer.data(), buffer.data() + w * h, buffer.data() + w * h + w * h / 4);
        }
        ++frames;
    }
    if (seconds) {
        *seconds = seconds_since(start);
    }
    return frames;
}

void side_by_side(const std::string& path, int pipelines, bool planes)
{
    std::vector<int64_t> frames(pipelines, 0);
    std::vector<double> seconds(pipelines, 0.0);
    std::vector<std::thread> threads;
    for (int i = 0; i < pipelines; ++i) {
        threads.emplace_back([&, i] { frames[i] = decode_all(path, planes, &seconds[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    double elapsed = 0.0;
    for (double s : seconds) {
        elapsed = std::max(elapsed, s);
    }
    int64_t total = 0;
    for (int64_t count : frames) {
        total += count;
    }
    std::printf("movie_reader %d pipeline%s%s: %lld frames in %.2f s = %.1f fps in all, %.1f fps each\n", pipelines,
                pipelines > 1 ? "s" : "", planes ? " (with planes copy)" : "", static_cast<long long>(total), elapsed,
                total / elapsed, total / elapsed / pipelines);
}

// ffmpeg's own decoding time of the file (its opening left out), with the arguments before -i.
double ffmpeg_seconds(const std::string& path, const std::string& arguments)
{
    const std::string report =
        run("ffmpeg -hide_banner -nostats -benchmark " + arguments + " -i '" + path + "' -f null - 2>&1");
    const size_t at = report.find("rtime=");
    return at == std::string::npos ? 0.0 : std::atof(report.c_str() + at + 6);
}

void compare(const std::string& path, const char* what)
{
    movie_reader probe(path);
    probe.open();
    const double frames = static_cast<double>(probe.frame_count());
    probe.close();
    // Warm the file cache.
    decode_all(path, false);
    std::printf("%s (%s):\n", what, path.c_str());

    // One processor for this thread, which the reader's decoding threads and ffmpeg inherit.
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    sched_setaffinity(0, sizeof one, &one);
    const double ffmpeg_one = ffmpeg_seconds(path, "-threads 1");
    double ours_one = 0.0;
    decode_all(path, false, &ours_one);
    sched_setaffinity(0, sizeof all, &all);
    std::printf("  one processor:  ffmpeg -threads 1 %.1f fps, movie_reader %.1f fps, ratio of times %.2f\n",
                ffmpeg_one > 0 ? frames / ffmpeg_one : 0.0, ours_one > 0 ? frames / ours_one : 0.0,
                ffmpeg_one > 0 ? ours_one / ffmpeg_one : 0.0);

    const double ffmpeg_all = ffmpeg_seconds(path, "");
    double ours_all = 0.0;
    decode_all(path, false, &ours_all);
    std::printf("  %d processors: ffmpeg %.1f fps, movie_reader %.1f fps, ratio of times %.2f\n", CPU_COUNT(&all),
                ffmpeg_all > 0 ? frames / ffmpeg_all : 0.0, ours_all > 0 ? frames / ours_all : 0.0,
                ffmpeg_all > 0 ? ours_all / ffmpeg_all : 0.0);
    side_by_side(path, 1, true);
    side_by_side(path, 4, false);
    side_by_side(path, 4, true);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "test_media";
    const std::string made = run(std::string("python3 '") + ORVELLA_SOURCE_DIR + "/tests/support/make_test_movies.py' '" +
                                 folder + "' bench_1080p.mp4 bench_1080p_hard.mp4");
    const size_t line = made.find('\n');
    const std::string clean = made.substr(0, line);
    const std::string hard = line == std::string::npos ? std::string() : made.substr(line + 1, made.find('\n', line + 1) - line - 1);
    if (clean.empty() || hard.empty()) {
        std::fprintf(stderr, "the benchmark movies could not be made\n");
        return 1;
    }
    compare(clean, "clean clip, crf 20");
    compare(hard, "hard clip, grain, crf 12, 20 Mb/s");
    return 0;
}
