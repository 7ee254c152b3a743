// Decoding speed of the movie reader on a 1920x1080 h264 movie: one reader, then four side by
// side, beside `ffmpeg -benchmark -i same.mp4 -f null -` on the same file in the same run.
// Usage: movie_decode_bench [folder for the movie]  (default: ./test_media)

#include "bench/bench_support.h"
#include "media/movie_reader.h"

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

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "test_media";
    const std::string made = run(std::string("python3 '") + ORVELLA_SOURCE_DIR + "/tests/support/make_test_movies.py' '" +
                                 folder + "' bench_1080p.mp4");
    const std::string path = made.substr(0, made.find('\n'));
    if (path.empty()) {
        std::fprintf(stderr, "the benchmark movie could not be made\n");
        return 1;
    }
    // Warm the file cache.
    decode_all(path, false);

    const std::string report = run("ffmpeg -hide_banner -nostats -benchmark -i '" + path + "' -f null - 2>&1");
    const size_t at = report.find("rtime=");
    const double ffmpeg_seconds = at == std::string::npos ? 0.0 : std::atof(report.c_str() + at + 6);
    movie_reader probe(path);
    probe.open();
    const double frames = static_cast<double>(probe.frame_count());
    std::printf("ffmpeg -benchmark -f null: %.0f frames in %.2f s = %.1f fps\n", frames, ffmpeg_seconds,
                ffmpeg_seconds > 0 ? frames / ffmpeg_seconds : 0.0);
    side_by_side(path, 1, false);
    side_by_side(path, 1, true);
    side_by_side(path, 4, false);
    side_by_side(path, 4, true);
    return 0;
}
