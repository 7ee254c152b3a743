// Cached 1920 x 1080 playback through the program's own path, beside a minimal loop in the same
// run. Ours: an "Internal Codec" AVI opened by the media manager, its frame cache built by the
// compress thread, then played from the cache the way a clip plays it: the queueing cache loader
// reads the chunk files ahead of a clip into the media's frame slots, and on the GL thread each
// frame is LZF-unpacked into the shared upload buffer and uploaded into a pool texture
// (qel_cached_movie::upload_frame), followed by the frame end (budget check, frame textures back
// to the pool). A frame whose chunk is not in memory yet is asked for as a clip asks for it (the
// same upload, which wakes the loader), then waited for. The minimal loop: each chunk file read
// whole into one reused buffer, each frame LZF-unpacked into one reused buffer and uploaded into
// one DXT1 texture. Both play one pass over the whole clip with no chunk in memory at its start
// and finish the GL work of every frame.
//
// Two clips: an easy one (a test pattern, whose DXT blocks LZF shrinks) and a hard one (the same
// with strong grain, whose blocks it cannot). Printed per clip: frames per second of each pass,
// their medians over the runs (after one pass of each not counted), and the ratio of ours to the
// minimal loop (aim: 0.9 or more): the median of each run's ratio, the two passes of a run playing
// back to back under the same machine load.
//
// Run under a display (xvfb-run); pin it to one core for single-thread figures (LP_NUM_THREADS=0
// keeps Mesa's rasteriser on the calling thread).
//
//   frame_cache_bench [runs] [seconds]   (default 5 runs of a 12-second clip)

#include <GL/glew.h>

#include "bench/bench_gl_window.h"
#include "bench/bench_support.h"
#include "media/compression_settings.h"
#include "media/dxt_compressor.h"
#include "media/qel_cache_chunk.h"
#include "media/qel_cached_media.h"
#include "media/qel_compressthread.h"
#include "media/qel_frameslot.h"
#include "media/qel_loadedchunk.h"
#include "media/qel_media_clip.h"
#include "media/qel_mediamanager.h"
#include "shell/frame_values.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "widgets/qel_widgetregistry.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

// A clip at a position: the cache loader reads ahead from the chunk it plays.
class bench_clip : public qel_media_clip {
public:
    int type_id() const override { return 56; }
    void reset() override {}
    bool read_ahead(std::vector<int32_t>& first_frames, int count) override
    {
        const int n = frames.load();
        int chunk = position.load() / cache_chunk_frames * cache_chunk_frames;
        for (int i = 0; i < count; ++i) {
            first_frames.push_back(chunk);
            chunk += cache_chunk_frames;
            if (chunk >= n) {
                chunk = 0;
            }
        }
        return true;
    }

    std::atomic<int> position{0};
    std::atomic<int> frames{1};
};

// The clip, held the way the widget tree holds its widgets.
struct owned_clip {
    bench_clip clip;
    qel_strong_ptr<qel_widget> owner{&clip};
};

// Every movie is cached at the fast quality, as the operator would answer the question.
class fast_quality_answer : public qel_compression_question {
public:
    compression_settings_answer ask(const compression_settings_request&) override
    {
        compression_settings_answer answer;
        answer.confirmed = true;
        answer.quality = 0;
        return answer;
    }
};

bool holds_chunk(qel_cached_media* media, int frame)
{
    qel_frameslot* slot = media->get_frame_slot(static_cast<uint32_t>(frame));
    std::lock_guard<std::recursive_mutex> guard(slot->lock);
    return slot->format == frame_format_dxt1 || slot->format == frame_format_dxt5;
}

// The GUI thread's share while it waits for the frame-cache threads.
bool wait_for(qel_mediamanager& manager, const std::function<bool()>& condition, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (seconds_since(start) > seconds) {
            return false;
        }
        manager.recycle_frame_textures();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct pass_result {
    double fps = 0.0;
    int64_t waits = 0;  // times the GL thread found its frame not loaded yet
};

// One pass over the clip through the program's path, no chunk in memory at its start.
pass_result play_ours(qel_mediamanager& manager, qel_cached_media* media, bench_clip& clip)
{
    clear_loaded_chunks();
    glFinish();
    const int n = static_cast<int>(media->get_frame_count());
    pass_result result;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < n; ++frame) {
        clip.position = frame;
        if (!holds_chunk(media, frame)) {
            // The clip asks for a frame whose chunk is not in memory, as a playing clip does
            // every frame: the media hands out what it has and wakes the cache loader. A show
            // would go on to its next frame; here every frame is shown, so the GL thread waits.
            int request = frame;
            media->upload_frame(request, qel_ptr<qel_media_clip>(&clip), 0);
            while (!holds_chunk(media, frame)) {
                ++result.waits;
                // The loader runs at a lower priority: waiting gives it the processor.
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
        int texture = frame;
        media->upload_frame(texture, qel_ptr<qel_media_clip>(&clip), 0);
        glFinish();
        ++drawn_frame_count;
        frame_time += 40;
        manager.unload_over_budget();
        manager.recycle_frame_textures();
    }
    result.fps = n / seconds_since(start);
    clip.position = 0;
    return result;
}

// The chunk files of a cache folder by first frame.
std::map<int32_t, std::string> chunk_files(const std::string& folder)
{
    std::map<int32_t, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("__", 0) == 0 && entry.path().extension() == std::string(".") + cache_chunk_extension) {
            files[std::atoi(name.c_str() + 2)] = entry.path().string();
        }
    }
    return files;
}

// The minimal loop: load, unpack, upload.
pass_result play_minimal(const std::map<int32_t, std::string>& chunks, uint32_t frames, GLuint texture,
                         std::vector<uint8_t>& file_bytes, std::vector<uint8_t>& frame_bytes)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glFinish();
    int64_t shown = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [first, path] : chunks) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            continue;
        }
        std::fseek(file, 0, SEEK_END);
        const size_t size = static_cast<size_t>(std::ftell(file));
        std::fseek(file, 0, SEEK_SET);
        if (file_bytes.size() < size) {
            file_bytes.resize(size);
        }
        const size_t read = std::fread(file_bytes.data(), 1, size, file);
        std::fclose(file);
        const qel_cache_chunk_header header = decode_chunk_header(file_bytes.data(), read);
        const qel_chunk_walk walk = walk_chunk_records(file_bytes.data(), read, header, first, frames);
        for (const qel_chunk_frame_entry& entry : walk.entries) {
            lzf_unpack(file_bytes.data() + entry.data_offset, entry.data_size, frame_bytes.data(), frame_bytes.size());
            glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                                      static_cast<GLsizei>(frame_bytes.size()), frame_bytes.data());
            glFinish();
            ++shown;
        }
    }
    pass_result result;
    result.fps = static_cast<double>(shown) / seconds_since(start);
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 12;
    // Short waits for the loader end when they should.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (!bench_window("frame_cache_bench", 320, 240)) {
        std::fprintf(stderr, "frame_cache_bench needs a display\n");
        return 1;
    }
    char work[] = "/tmp/frame_cache_bench_XXXXXX";
    if (!mkdtemp(work) || chdir(work) != 0) {
        return 1;
    }
    make_program_path("");
    const std::string folder = work;
    const struct {
        const char* name;
        const char* filter;
    } clips[] = {
        {"easy", "testsrc2=size=1920x1080:rate=25"},
        {"hard", "testsrc2=size=1920x1080:rate=25,noise=alls=24:allf=t+u"},
    };
    std::vector<std::string> movies;
    for (const auto& clip : clips) {
        const std::string movie = folder + "/" + clip.name + ".avi";
        run("ffmpeg -v error -y -f lavfi -i '" + std::string(clip.filter) + "' -t " + std::to_string(seconds) +
            " -c:v mpeg4 -q:v 3 '" + movie + "' 2>&1");
        movies.push_back(movie);
    }

    int status = 0;
    {
        singleton_ref<qel_config> config;
        config->set_string("/filecache/", "abspath", wxString::FromUTF8(folder + "/cache/"));
        config->set_int("/filecache/", "usecache", 2);
        config->set_int("/stability/", "runcount", 1);
        for (const std::string& movie : movies) {
            config->set_string("/media/mediafilesettings/" + make_config_key(wxString::FromUTF8(movie)),
                               "internal_externalcodec", "internal");
        }
        singleton_ref<qel_heapmanager> heap;
        fast_quality_answer answer;
        qel_seam_filling<qel_compression_question> question(compression_question_seam, &answer);
        qel_widgetregistry registry;
        qel_mediamanager manager;

        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 2048, 2048, 0,
                               static_cast<GLsizei>(dxt_image_size(2048, 2048, GL_COMPRESSED_RGB_S3TC_DXT1_EXT)),
                               nullptr);
        std::vector<uint8_t> file_bytes;
        std::vector<uint8_t> frame_bytes(static_cast<size_t>(dxt_image_size(width, height, GL_COMPRESSED_RGB_S3TC_DXT1_EXT)));

        for (size_t c = 0; c < movies.size(); ++c) {
            const std::string& movie = movies[c];
            qel_cached_media* media = manager.open_media(movie);
            if (!media || media->width != width || media->height != height) {
                std::fprintf(stderr, "cannot open %s\n", movie.c_str());
                status = 1;
                break;
            }
            owned_clip owned;
            bench_clip& clip = owned.clip;
            clip.frames = static_cast<int>(media->get_frame_count());
            media->set_clip_user(true, qel_ptr<qel_media_clip>(&clip));
            if (!wait_for(manager, [&] { return media->cached.load() && manager.compress_thread()->is_idle(); }, 600.0)) {
                std::fprintf(stderr, "the frame cache of %s was not built\n", movie.c_str());
                status = 1;
                break;
            }
            const std::string cache = folder + "/cache/" + fs::path(movie).stem().string() + "avi";
            const std::map<int32_t, std::string> chunks = chunk_files(cache);
            uint64_t bytes = 0;
            for (const auto& entry : chunks) {
                bytes += fs::file_size(entry.second);
            }
            const uint32_t frames = media->get_frame_count();
            std::printf("%s clip: %u frames of 1920 x 1080 in %zu chunks, %.0f kB a frame\n", clips[c].name, frames,
                        chunks.size(), bytes / 1e3 / frames);
            std::vector<double> ours;
            std::vector<double> minimal;
            std::vector<double> ratios;
            // A pass of each first: the textures, buffers and the file cache are made or filled.
            play_ours(manager, media, clip);
            play_minimal(chunks, frames, texture, file_bytes, frame_bytes);
            for (int r = 0; r < runs; ++r) {
                const pass_result a = play_ours(manager, media, clip);
                const pass_result b = play_minimal(chunks, frames, texture, file_bytes, frame_bytes);
                ours.push_back(a.fps);
                minimal.push_back(b.fps);
                ratios.push_back(b.fps > 0.0 ? a.fps / b.fps : 0.0);
                std::printf("  run %d: ours %7.1f fps (%lld waits for the loader), minimal loop %7.1f fps, ratio %.2f\n",
                            r + 1, a.fps, static_cast<long long>(a.waits), b.fps, ratios.back());
                std::fflush(stdout);
            }
            std::printf("  median: ours %.1f fps, minimal loop %.1f fps, ratio %.2f (aim >= 0.9)\n", median(ours),
                        median(minimal), median(ratios));
            std::fflush(stdout);
            media->set_clip_user(false, qel_ptr<qel_media_clip>(&clip));
        }
        glDeleteTextures(1, &texture);
        clear_loaded_chunks();
    }
    fs::remove_all(folder);
    return status;
}
