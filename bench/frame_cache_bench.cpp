// Playback speed from the frame cache: chunk files of a 1920x1080 clip read, their LZF records
// unpacked and the DXT1 frames uploaded as compressed textures, on one thread, two and all, beside
// `ffmpeg -benchmark -i clip_hap.mov -f null -` (Hap: DXT frames packed with Snappy) decoding the
// same clip in the same run. Uploads need a display (Xvfb will do); without one only the loading
// and unpacking are measured.
// Usage: frame_cache_bench [folder for the clip and its chunks]  (default: ./bench_media)

#include <GL/glew.h>
#include <GL/glx.h>

#include "bench/bench_support.h"
#include "media/dxt_compressor.h"
#include "media/movie_reader.h"
#include "media/qel_cache_chunk.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

// The clip's chunk files, made from its frames as the compress thread makes them: rows bottom
// first, DXT1, LZF.
std::vector<std::string> make_chunks(const std::string& clip, const std::string& folder)
{
    std::vector<std::string> paths;
    movie_reader reader(clip);
    if (reader.open() != movie_ok || reader.width() != width || reader.height() != height) {
        std::fprintf(stderr, "cannot read %s\n", clip.c_str());
        return paths;
    }
    const int64_t frames = reader.frame_count();
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    std::vector<uint8_t> dxt(static_cast<size_t>(dxt_image_size(width, height, 0x83F0)));
    std::vector<uint8_t> packed(dxt.size() + dxt.size() / 32 + 16);
    qel_cache_chunk_writer writer;
    for (int64_t frame = 0; reader.next_frame() == movie_ok && frame < frames; ++frame) {
        if (frame % cache_chunk_frames == 0) {
            if (writer.is_open() && !writer.commit()) {
                std::fprintf(stderr, "%s\n", writer.error().c_str());
            }
            qel_chunk_header_values values;
            values.width = width;
            values.height = height;
            values.ms_per_frame = 40.0f;
            values.media_frames = static_cast<uint32_t>(frames);
            values.frame = static_cast<int32_t>(frame);
            values.source_name = "clip.mov";
            paths.push_back(cache_chunk_file_path(folder, static_cast<int32_t>(frame)));
            writer.open(paths.back(), make_chunk_header(values));
        }
        const uint8_t* bgra = reader.bgra();
        const size_t row = static_cast<size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = bgra + row * static_cast<size_t>(height - 1 - y);
            uint8_t* out = rgba.data() + row * static_cast<size_t>(y);
            for (int x = 0; x < width; ++x) {
                out[4 * x] = in[4 * x + 2];
                out[4 * x + 1] = in[4 * x + 1];
                out[4 * x + 2] = in[4 * x];
                out[4 * x + 3] = 255;
            }
        }
        encode_dxt1_band(width, height, rgba.data(), dxt.data());
        const uint64_t length = lzf_pack(dxt.data(), dxt.size(), packed.data(), packed.size());
        writer.append_record(packed.data(), length);
    }
    if (writer.is_open() && !writer.commit()) {
        std::fprintf(stderr, "%s\n", writer.error().c_str());
    }
    return paths;
}

// One chunk file read whole and its frames unpacked to DXT1, as the cache loader and the upload do.
struct unpacked_chunk {
    std::vector<std::vector<uint8_t>> frames;
};

bool unpack_chunk(const std::string& path, int32_t first_frame, uint32_t media_frames, unpacked_chunk& out,
                  std::vector<uint8_t>& file_bytes)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(0, std::ios::end);
    file_bytes.resize(static_cast<size_t>(file.tellg()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(file_bytes.data()), static_cast<std::streamsize>(file_bytes.size()));
    const qel_cache_chunk_header header = decode_chunk_header(file_bytes.data(), file_bytes.size());
    const qel_chunk_walk walk = walk_chunk_records(file_bytes.data(), file_bytes.size(), header, first_frame, media_frames);
    if (walk.status != qel_chunk_walk_status::complete) {
        return false;
    }
    const size_t dxt_bytes = static_cast<size_t>(dxt_image_size(width, height, 0x83F0));
    out.frames.resize(walk.entries.size());
    for (size_t i = 0; i < walk.entries.size(); ++i) {
        out.frames[i].resize(dxt_bytes);
        lzf_unpack(file_bytes.data() + walk.entries[i].data_offset, walk.entries[i].data_size, out.frames[i].data(),
                   dxt_bytes);
    }
    return true;
}

// A GL context on a small pbuffer of the default display; false without a display.
bool make_gl_context()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (!configs || count == 0) {
        return false;
    }
    const int pbuffer_attributes[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
    GLXPbuffer pbuffer = glXCreatePbuffer(display, configs[0], pbuffer_attributes);
    GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    XFree(configs);
    if (!context || !glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
        return false;
    }
    return glewInit() == GLEW_OK;
}

// Frames per second of `workers` threads loading and unpacking the chunks (in turn, over and over
// for at least `seconds`), with every frame uploaded on this thread when `upload`.
double cached_rate(const std::vector<std::string>& chunks, uint32_t media_frames, int workers, bool upload,
                   double seconds)
{
    GLuint texture = 0;
    if (upload) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 2048, 2048, 0,
                               static_cast<GLsizei>(dxt_image_size(2048, 2048, 0x83F0)), nullptr);
    }
    std::mutex lock;
    std::condition_variable changed;
    std::deque<unpacked_chunk> ready;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> unpacked_frames{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            std::vector<uint8_t> bytes;
            while (!stop) {
                const int64_t k = next++ % static_cast<int64_t>(chunks.size());
                unpacked_chunk chunk;
                unpack_chunk(chunks[static_cast<size_t>(k)], static_cast<int32_t>(k * cache_chunk_frames), media_frames,
                             chunk, bytes);
                unpacked_frames += static_cast<int64_t>(chunk.frames.size());
                if (!upload) {
                    if (seconds_since(start) > seconds) {
                        stop = true;
                    }
                    continue;
                }
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return ready.size() < 2 || stop; });
                ready.push_back(std::move(chunk));
                changed.notify_all();
            }
        });
    }
    int64_t uploaded = 0;
    if (upload) {
        while (seconds_since(start) < seconds) {
            unpacked_chunk chunk;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return !ready.empty(); });
                chunk = std::move(ready.front());
                ready.pop_front();
                changed.notify_all();
            }
            for (const std::vector<uint8_t>& frame : chunk.frames) {
                glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                                          static_cast<GLsizei>(frame.size()), frame.data());
                ++uploaded;
            }
            glFinish();
        }
        stop = true;
        changed.notify_all();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double elapsed = seconds_since(start);
    if (upload) {
        glDeleteTextures(1, &texture);
    }
    return static_cast<double>(upload ? uploaded : unpacked_frames.load()) / elapsed;
}

// ffmpeg's own decoding rate of the clip: frames / real time of its -benchmark line.
double ffmpeg_rate(const std::string& clip, int64_t frames, const char* threads)
{
    const std::string out =
        run("ffmpeg -hide_banner -nostats -benchmark " + std::string(threads) + " -i '" + clip + "' -f null - 2>&1");
    const size_t at = out.find("rtime=");
    if (at == std::string::npos) {
        return 0.0;
    }
    const double seconds = std::atof(out.c_str() + at + 6);
    return seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "./bench_media";
    fs::create_directories(folder + "/cache");
    const std::string clip = folder + "/clip_hap.mov";
    if (!fs::exists(clip)) {
        run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:d=8 -c:v hap '" + clip + "' 2>&1");
    }
    const std::vector<std::string> chunks = make_chunks(clip, folder + "/cache");
    if (chunks.empty()) {
        return 1;
    }
    movie_reader probe(clip);
    probe.open();
    const int64_t frames = probe.frame_count();
    uint64_t bytes = 0;
    for (const std::string& path : chunks) {
        bytes += fs::file_size(path);
    }
    std::printf("clip: %s, %lld frames 1920x1080 in %zu chunks, %.1f MB (%.0f kB a frame)\n", clip.c_str(),
                static_cast<long long>(frames), chunks.size(), bytes / 1e6, bytes / 1e3 / static_cast<double>(frames));

    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const bool gl = make_gl_context();
    for (int workers : {1, 2, all}) {
        std::printf("frame cache, %d loading thread%s: load + unpack %.0f fps", workers, workers == 1 ? "" : "s",
                    cached_rate(chunks, static_cast<uint32_t>(frames), workers, false, 2.0));
        if (gl) {
            std::printf(", with uploads on the GL thread %.0f fps", cached_rate(chunks, static_cast<uint32_t>(frames), workers, true, 2.0));
        }
        std::printf("\n");
    }
    if (!gl) {
        std::printf("no display: uploads not measured\n");
    }
    std::printf("ffmpeg hap decode, 1 thread: %.0f fps\n", ffmpeg_rate(clip, frames, "-threads 1"));
    std::printf("ffmpeg hap decode, all threads: %.0f fps\n", ffmpeg_rate(clip, frames, ""));
    return 0;
}
