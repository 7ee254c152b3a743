// Mixing tracks of layers of pictures of the render size (default: four tracks of four layers at
// 1920 x 1080), beside
// a minimal GL program of ours that draws the same textured quads with the same blend arithmetic
// (the Normal mode: each layer over what lies below by its alpha and opacity) in one pass per
// track, measured frame after frame in the same run. Like the tracks' program, the minimal one
// reads each layer at texture coordinates of its own (every layer has its own placement) and
// shows nothing outside a layer's picture (clamped to the border). Printed per frame: our mixing
// passes, our clips' preparation (what each clip does to its picture before mixing), the minimal
// program, and the ratios of ours to it without and with the preparation. Run under a display (xvfb-run) from the build folder's bench folder or the
// build folder; the mode files beside the program are used when found.
// Usage: compositing_bench [tracks] [layers per track] [width] [height]

#include <GL/glew.h>

#include "bench/bench_gl_window.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_effectmanager.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "media/qel_cached_pic.h"
#include "media/qel_texturepool.h"
#include "shell/frame_values.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "widgets/qel_widgetregistry.h"

#include <FreeImage.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

int render_width = 1920;
int render_height = 1080;
int track_count = 4;
int layers_per_track = 4;
constexpr int measured_frames = 20;

using bench_clock = std::chrono::steady_clock;

double milliseconds(bench_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string write_picture(const std::string& path, int seed)
{
    FIBITMAP* bitmap = FreeImage_Allocate(render_width, render_height, 24);
    for (int y = 0; y < render_height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < render_width; ++x) {
            row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>((x + seed * 60) & 255);
            row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>((y + seed * 40) & 255);
            row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>((x ^ y) + seed * 30);
        }
    }
    FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0);
    FreeImage_Unload(bitmap);
    return path;
}

GLuint compile(GLenum kind, const char* text)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// The minimal program: each track's pictures over black in one pass.
class minimal_mixer {
public:
    explicit minimal_mixer(std::vector<GLuint> pictures) : pictures(std::move(pictures))
    {
        // Every layer reads its picture at texture coordinates of its own, as the tracks' program does.
        std::string vertex = "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n";
        std::string fragment = "void main() {\n  vec4 c = vec4(0.0, 0.0, 0.0, 1.0); vec4 l;\n";
        std::string declarations;
        for (int l = 0; l < layers_per_track; ++l) {
            const std::string n = std::to_string(l);
            vertex += "  gl_TexCoord[" + n + "] = gl_TextureMatrix[" + n + "] * gl_MultiTexCoord0;\n";
            declarations += "uniform sampler2D L" + n + "; uniform float o" + n + ";\n";
            fragment += "  l = texture2D(L" + n + ", gl_TexCoord[" + n + "].xy); c = vec4(mix(c.rgb, l.rgb, l.a * o" +
                        n + "), 1.0);\n";
        }
        vertex += "}\n";
        fragment = declarations + fragment + "  gl_FragColor = c;\n}\n";
        program = glCreateProgram();
        glAttachShader(program, compile(GL_VERTEX_SHADER, vertex.c_str()));
        glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment.c_str()));
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            std::fprintf(stderr, "the minimal program does not link\n");
            std::exit(1);
        }
        glGenFramebuffersEXT(1, &framebuffer);
        targets.resize(track_count);
        glGenTextures(track_count, targets.data());
        for (GLuint target : targets) {
            glBindTexture(GL_TEXTURE_2D, target);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, render_width, render_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        // The pictures may lie in larger textures: the part they fill.
        GLint picture_w = 0;
        GLint picture_h = 0;
        glBindTexture(GL_TEXTURE_2D, this->pictures.front());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &picture_w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &picture_h);
        glBindTexture(GL_TEXTURE_2D, 0);
        max_u = picture_w > 0 ? float(render_width) / float(picture_w) : 1.0f;
        max_v = picture_h > 0 ? float(render_height) / float(picture_h) : 1.0f;
    }

    GLuint target(int t) const { return targets[t]; }

    void mix_all()
    {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glUseProgram(program);
        glViewport(0, 0, render_width, render_height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float u = max_u;
        const float v = max_v;
        for (int t = 0; t < track_count; ++t) {
            glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, targets[t], 0);
            glClear(GL_COLOR_BUFFER_BIT);
            for (int l = 0; l < layers_per_track; ++l) {
                glActiveTexture(GL_TEXTURE0 + l);
                glBindTexture(GL_TEXTURE_2D, pictures[(t + l) % pictures.size()]);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
                glUniform1i(glGetUniformLocation(program, ("L" + std::to_string(l)).c_str()), l);
                glUniform1f(glGetUniformLocation(program, ("o" + std::to_string(l)).c_str()), l == 0 ? 1.0f : 0.5f);
            }
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex2f(-1, -1);
            glTexCoord2f(0, v);
            glVertex2f(-1, 1);
            glTexCoord2f(u, v);
            glVertex2f(1, 1);
            glTexCoord2f(u, 0);
            glVertex2f(1, -1);
            glEnd();
        }
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }

private:
    std::vector<GLuint> pictures;
    GLuint program = 0;
    GLuint framebuffer = 0;
    std::vector<GLuint> targets;
    float max_u = 1.0f;
    float max_v = 1.0f;
};

// The program folder is the build folder: the parent of this program's folder.
void use_build_folder()
{
    const std::string folder = std::string(program_folder().utf8_str());
    if (!folder.empty() && chdir((folder + "..").c_str()) == 0) {
        make_program_path("");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    track_count = argc > 1 ? std::atoi(argv[1]) : 4;
    layers_per_track = argc > 2 ? std::atoi(argv[2]) : 4;
    render_width = argc > 3 ? std::atoi(argv[3]) : 1920;
    render_height = argc > 4 ? std::atoi(argv[4]) : 1080;
    if (track_count < 1 || track_count > 16 || layers_per_track < 1 || layers_per_track > 16 || render_width < 16 ||
        render_height < 16 || render_width > 4096 || render_height > 4096) {
        std::fprintf(stderr, "usage: compositing_bench [tracks 1..16] [layers 1..16] [width] [height]\n");
        return 1;
    }
    bench_gl_window* window = bench_window("compositing_bench", 320, 240);
    if (!window) {
        std::fprintf(stderr, "compositing_bench needs a display\n");
        return 1;
    }
    use_build_folder();
    char work[] = "/tmp/compositing_bench_XXXXXX";
    if (!mkdtemp(work) || chdir(work) != 0) {
        return 1;
    }
    // Held for the run, as the program holds it: without a holder every read of a setting would
    // load the store and its last holder write it back.
    singleton_ref<qel_config> config;
    config->set_int("/windows/out/", "sizeX", render_width);
    config->set_int("/windows/out/", "sizeY", render_height);
    config->set_int("/windows/misc/", "track_count", track_count);
    texture_pool().make_black_texture();
    auto registry = std::make_unique<qel_widgetregistry>();
    auto effects = std::make_unique<qel_effectmanager>();
    auto tracks = std::make_unique<qel_trackmanager>();

    std::vector<std::unique_ptr<qel_cached_pic>> pictures;
    std::vector<GLuint> picture_textures;
    for (int i = 0; i < 4; ++i) {
        pictures.push_back(std::make_unique<qel_cached_pic>());
        pictures.back()->open(write_picture(std::string(work) + "/picture" + std::to_string(i) + ".png", i));
        pictures.back()->wait_for_loader();
        int texture = 0;
        pictures.back()->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
        pictures.back()->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
        picture_textures.push_back(static_cast<GLuint>(texture));
    }
    std::vector<std::unique_ptr<qel_clip>> clips;
    std::vector<qel_layer*> upper_layers;
    for (int t = 0; t < track_count; ++t) {
        for (int l = 0; l < layers_per_track; ++l) {
            clips.push_back(std::make_unique<qel_clip>());
            clips.back()->set_media(pictures[(t + l) % pictures.size()].get());
            qel_layer* layer = tracks->add_clip_as_layer(t, l, qel_ptr<qel_clip>(clips.back().get())).get();
            layer->opacity.set_value(l == 0 ? 1.0f : 0.5f);
            if (l > 0) {
                upper_layers.push_back(layer);
            }
        }
    }
    minimal_mixer minimal(picture_textures);

    double ours_mixing = 0.0;
    double ours_preparing = 0.0;
    double theirs = 0.0;
    for (int frame = -3; frame < measured_frames; ++frame) {
        release_textures_of_kind(texture_kind_frame);
        ++drawn_frame_count;
        frame_time += 40;
        // The upper layers' opacity moves a little every other frame, as in a slow fade, so that
        // every mixing pass draws: a pass whose inputs did not change keeps its picture and costs
        // next to nothing, which is not what is compared. The last frame has the opacity the
        // minimal program draws with.
        const float nudge = (measured_frames - 1 - frame) % 2 == 0 ? 0.0f : 1e-4f;
        for (qel_layer* layer : upper_layers) {
            layer->opacity.set_value(0.5f + nudge);
        }
        glFinish();
        const bench_clock::time_point start = bench_clock::now();
        tracks->prepare_layer_clips();
        glFinish();
        const bench_clock::time_point prepared = bench_clock::now();
        for (int t = 0; t < track_count; ++t) {
            tracks->get_track(t)->mixing_pass();
        }
        glFinish();
        const bench_clock::time_point mixed = bench_clock::now();
        minimal.mix_all();
        glFinish();
        const bench_clock::time_point done = bench_clock::now();
        if (frame >= 0) {
            ours_preparing += milliseconds(prepared - start);
            ours_mixing += milliseconds(mixed - prepared);
            theirs += milliseconds(done - mixed);
        }
    }
    // Both must have drawn the same picture: the centre pixel of the last track.
    auto centre = [](GLuint texture) {
        GLint tw = 0;
        GLint th = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
        std::vector<uint8_t> pixels(static_cast<size_t>(tw) * static_cast<size_t>(th) * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const size_t at = (static_cast<size_t>(render_height / 2) * static_cast<size_t>(tw) + render_width / 2) * 4;
        return std::vector<int>{pixels[at], pixels[at + 1], pixels[at + 2]};
    };
    const std::vector<int> a = centre(tracks->get_track(track_count - 1)->mixed_texture);
    const std::vector<int> b = centre(minimal.target(track_count - 1));
    const double n = measured_frames;
    std::printf("mixing %d tracks of %d layers of %d x %d pictures, mean of %d frames:\n", track_count,
                layers_per_track, render_width, render_height, measured_frames);
    std::printf("  ours, mixing passes:          %8.2f ms\n", ours_mixing / n);
    std::printf("  minimal program:              %8.2f ms\n", theirs / n);
    std::printf("  ours, preparing the %2d clips: %8.2f ms\n", track_count * layers_per_track, ours_preparing / n);
    std::printf("  ratio, mixing passes only:    %8.2f\n", ours_mixing / theirs);
    std::printf("  ratio, preparing and mixing:  %8.2f (the minimal program uploaded its pictures once)\n",
                (ours_preparing + ours_mixing) / theirs);
    std::printf("  centre pixel, ours %d %d %d, minimal %d %d %d\n", a[0], a[1], a[2], b[0], b[1], b[2]);

    clips.clear();
    tracks.reset();
    pictures.clear();
    effects.reset();
    registry.reset();
    std::filesystem::remove_all(work);
    return 0;
}
