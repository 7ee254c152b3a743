// The keystone pass with elements of 8 x 8 pivots (a wall of projectors, each bent a little),
// beside a minimal GL program of ours that draws the same tessellated surfaces (the same
// triangles, texture coordinates and colours, in vertex buffers made once) into the same target
// texture through a framebuffer, measured frame after frame in the same run. Printed:
// milliseconds per frame of each and their ratio (the aim is at most 1.1). The keystone document
// is a new layout's (its white mask over the whole output), called as the renderer calls it.
// Usage: keystone_bench [elements] [width] [height]   (default: 4 elements at 1920 x 1080)
// Run under a display (xvfb-run) with an optimised build.

#include <GL/glew.h>

#include "bench/bench_gl_window.h"
#include "keystone/keystone_surface.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2pivot.h"
#include "media/qel_texturepool.h"
#include "shell/qel_config.h"
#include "widgets/qel_widgetregistry.h"

#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Not constants, because main overwrites both from the command line before any texture or mesh
// exists. Both passes take their viewport from them, and the final picture comparison crops to
// them.
int render_width = 1920;
int render_height = 1080;
constexpr int texture_side = 2048;
constexpr int grid = 8;
// Handed to each element along with the pivot count. The minimal pass reads it back from the
// element, so the two sides tessellate equally finely.
constexpr int grade = 32;
constexpr int measured_frames = 60;

using bench_clock = std::chrono::steady_clock;

double milliseconds(bench_clock::duration d)
{
    // A floating point duration keeps the fraction of a millisecond that a cast to whole
    // milliseconds would drop.
    return std::chrono::duration<double, std::milli>(d).count();
}

GLuint make_source()
{
    std::vector<uint8_t> pixels(size_t(texture_side) * texture_side * 4);
    for (int y = 0; y < texture_side; ++y) {
        for (int x = 0; x < texture_side; ++x) {
            uint8_t* p = &pixels[(size_t(y) * texture_side + x) * 4];
            // The casts keep only the low eight bits, so each ramp repeats every 256 texels, eight
            // times across the 2048: x = 300 gives 44. A shifted or wrongly scaled texture
            // coordinate therefore shows up as a colour difference.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x ^ y);
            p[3] = 255;
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete, so a filter without them has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_side, texture_side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return texture;
}

// The projectors: a wall of columns x rows (as square as the count allows) over the output,
// their inner pivots moved on a gentle wave.
void build_wall(qel_keystone2& keystone, int count)
{
    keystone.clear_elements();
    // Rounding the root up makes the wall at least as wide as it is high, and rows is then rounded
    // up to hold the rest. Five elements give 3 columns and 2 rows, with the last cell empty; four
    // give 2 x 2.
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(count)))));
    const int rows = (count + columns - 1) / columns;
    const float half_w = 0.5f / float(columns);
    const float half_h = 0.5f / float(rows);
    for (int i = 0; i < count; ++i) {
        // Centre of the cell in output units from 0 to 1. With four elements half_w is 0.25, so
        // element 3 (column 1, row 1) gets 3 * 0.25 = 0.75 on both axes.
        const float cx = (2.0f * float(i % columns) + 1.0f) * half_w;
        const float cy = (2.0f * float(i / columns) + 1.0f) * half_h;
        // Both boxes have the size of one cell: the first is centred on the origin, the second
        // lies at the cell's place in the output. For element 3 of four they run from -0.25 to
        // 0.25 and from 0.5 to 1.0.
        auto* element = new qel_keystone2element(grid, grade, keystone_kind_plain, 0.0f,
                                                 keystone_box{-half_w, -half_h, half_w, half_h},
                                                 keystone_box{cx - half_w, cy - half_h, cx + half_w, cy + half_h});
        element->x = cx;
        element->y = cy;
        for (qel_ptr<qel_keystone2pivot>& pivot : element->pivots) {
            // Each shift stays within 0.01 either way. x follows t and y follows s, which bends
            // the lines of the grid instead of merely stretching it, and adding i gives each
            // element a different phase.
            pivot->x += 0.01f * std::sin(float(pivot->t) * 6.0f + float(i));
            pivot->y += 0.01f * std::cos(float(pivot->s) * 6.0f + float(i));
        }
        keystone.elements.emplace_back(element);
    }
}

// The minimal program: the same meshes in vertex buffers, drawn textured into the target.
class minimal_pass {
public:
    // Needs a current GL context and a wall that is already built: the geometry is copied here
    // once, so later changes to the elements don't reach these buffers.
    explicit minimal_pass(qel_keystone2& keystone)
    {
        for (const qel_ptr<qel_keystone2element>& element : keystone.elements) {
            keystone_surface surface;
            surface.tessellate(element->control_points(false), element->grid_size, element->grade);
            mesh m;
            m.x = element->x;
            m.y = element->y;
            m.count = GLsizei(surface.indices().size());
            glGenBuffers(1, &m.vertices);
            glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
            // glBufferData copies the data, so the surface may go out of scope at the end of each
            // turn of the loop.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(surface.vertex_count() * sizeof(keystone_control_point)),
                         surface.vertices().data(), GL_STATIC_DRAW);
            glGenBuffers(1, &m.indices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(surface.indices().size() * sizeof(uint32_t)),
                         surface.indices().data(), GL_STATIC_DRAW);
            meshes.push_back(m);
        }
        // While a buffer stays bound, GL reads array pointers as offsets into it, which would
        // break later code that passes addresses in client memory.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glGenFramebuffersEXT(1, &framebuffer);
    }

    void draw(GLuint source, GLuint target)
    {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, render_width, render_height);
        // glClear ignores the viewport but obeys the scissor, so this confines the clear to the
        // rendered rectangle when the target texture is larger.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, render_width, render_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, source);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // One vertex is nine floats, 36 bytes: three of position, two of texture coordinates from
        // byte 12, four of colour from byte 20. The buffers are filled with keystone_control_point
        // as it lies in memory, so a change to that layout must be repeated in the stride and
        // offsets.
        const GLsizei stride = 9 * sizeof(float);
        for (const mesh& m : meshes) {
            // Saving the matrix around each mesh keeps the translations from adding up. The
            // coordinates count on the 0 to 1 projection and identity modelview that main sets.
            glPushMatrix();
            glTranslatef(m.x, m.y, 0.0f);
            glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
            glVertexPointer(3, GL_FLOAT, stride, nullptr);
            glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
            glColorPointer(4, GL_FLOAT, stride, reinterpret_cast<const void*>(5 * sizeof(float)));
            // With an index buffer bound, the null pointer means offset 0 in that buffer. The
            // index type must match the uint32_t data uploaded in the constructor.
            glDrawElements(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr);
            glPopMatrix();
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDisable(GL_TEXTURE_2D);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }

private:
    struct mesh {
        GLuint vertices = 0;
        GLuint indices = 0;
        // Number of indices, not of triangles, as glDrawElements expects.
        GLsizei count = 0;
        float x = 0.0f;
        float y = 0.0f;
    };
    std::vector<mesh> meshes;
    GLuint framebuffer = 0;
};

// Our pass as the renderer calls it (the same attributes saved around it).
void keystone_frame(qel_keystone2& keystone, GLuint source, GLuint target)
{
    // The depth test enabled below is undone by the matching pop, so it doesn't carry over into
    // the minimal pass, which runs next. The framebuffer binding isn't part of these attributes
    // and is therefore reset by hand before the pop.
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glViewport(0, 0, render_width, render_height);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, source);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    keystone.render_output(target);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glPopAttrib();
}

}  // namespace

int main(int argc, char** argv)
{
    const int element_count = argc > 1 ? std::atoi(argv[1]) : 4;
    render_width = argc > 2 ? std::atoi(argv[2]) : 1920;
    render_height = argc > 3 ? std::atoi(argv[3]) : 1080;
    // atoi yields 0 for text that is no number, so such arguments are turned away here too. At
    // least one element is also what keeps build_wall from dividing by zero rows.
    if (element_count < 1 || element_count > 64 || render_width < 16 || render_height < 16 || render_width > 8192 ||
        render_height > 8192) {
        std::fprintf(stderr, "usage: keystone_bench [elements 1..64] [width] [height]\n");
        return 1;
    }
    // The window supplies the GL context; both passes draw into the target texture, so its small
    // size doesn't limit the picture measured.
    bench_gl_window* window = bench_window("keystone_bench", 320, 240);
    if (!window) {
        std::fprintf(stderr, "keystone_bench needs a display\n");
        return 1;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array. After chdir,
    // relative paths lead into the new folder.
    char work[] = "/tmp/keystone_bench_XXXXXX";
    if (!mkdtemp(work) || chdir(work) != 0) {
        return 1;
    }
    // The program holds the settings store for its whole run; without a holder every reading of
    // the render size would load and save the file.
    singleton_ref<qel_config> config;
    // Stored before the keystone document is made, so that a render size read from the settings
    // agrees with the two globals.
    config->set_int("/windows/out/", "sizeX", render_width);
    config->set_int("/windows/out/", "sizeY", render_height);
    auto registry = std::make_unique<qel_widgetregistry>();
    auto keystone = std::make_unique<qel_keystone2>();
    build_wall(*keystone, element_count);
    const GLuint source = make_source();
    const GLuint target = get_texture(render_width, render_height, texture_kind_long_lived, texture_type_plain, GL_BGRA);
    // Must come after build_wall, since the constructor takes its meshes from the elements present
    // now.
    minimal_pass reference(*keystone);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Warm both up, then alternate them frame by frame.
    for (int i = 0; i < 5; ++i) {
        keystone_frame(*keystone, source, target);
        reference.draw(source, target);
    }
    // Drains the warm-up work, which would otherwise be charged to the first measured frame.
    glFinish();
    bench_clock::duration ours{};
    bench_clock::duration minimal{};
    for (int frame = 0; frame < measured_frames; ++frame) {
        auto start = bench_clock::now();
        keystone_frame(*keystone, source, target);
        // GL calls may return before the work is done. Waiting inside the timed span counts the
        // drawing itself and keeps one pass's leftovers out of the other's time.
        glFinish();
        ours += bench_clock::now() - start;
        start = bench_clock::now();
        reference.draw(source, target);
        glFinish();
        minimal += bench_clock::now() - start;
    }
    const double ours_ms = milliseconds(ours) / measured_frames;
    const double minimal_ms = milliseconds(minimal) / measured_frames;
    std::printf("keystone pass, %d elements of %d x %d pivots, grade %d, %d x %d: %.2f ms per frame\n",
                element_count, grid, grid, grade, render_width, render_height, ours_ms);
    std::printf("minimal GL program, same meshes and target:              %.2f ms per frame\n", minimal_ms);
    std::printf("ratio: %.3f (aim: at most 1.1)\n", ours_ms / minimal_ms);
    // Both must draw the same picture.
    auto picture = [&] {
        GLint tw = 0;
        GLint th = 0;
        glBindTexture(GL_TEXTURE_2D, target);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
        // glGetTexImage returns the whole level, so the buffer follows the texture's real size,
        // which is asked for instead of assumed.
        std::vector<uint8_t> pixels(size_t(tw) * size_t(th) * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<uint8_t> shown;
        for (int y = 0; y < render_height && y < th; ++y) {
            const uint8_t* row = &pixels[size_t(y) * size_t(tw) * 4];
            // Keeps only the rendered part of each row: at a width of 1920 in a texture 2048 wide,
            // 7680 of 8192 bytes. Texels outside the rendered area would otherwise be compared as
            // well.
            shown.insert(shown.end(), row, row + size_t(std::min(render_width, int(tw))) * 4);
        }
        return shown;
    };
    keystone_frame(*keystone, source, target);
    // Read back before the minimal pass draws, because both use the same target.
    const std::vector<uint8_t> ours_picture = picture();
    reference.draw(source, target);
    const std::vector<uint8_t> minimal_picture = picture();
    size_t differing = 0;
    for (size_t i = 0; i + 4 <= ours_picture.size() && i + 4 <= minimal_picture.size(); i += 4) {
        for (size_t c = 0; c < 4; ++c) {
            // Allows for small rounding differences: 100 against 102 passes, 100 against 103
            // counts. The break counts a pixel once however many of its channels differ.
            if (std::abs(int(ours_picture[i + c]) - int(minimal_picture[i + c])) > 2) {
                ++differing;
                break;
            }
        }
    }
    // Only reported: a difference doesn't change the exit code.
    std::printf("pixels that differ between the two pictures: %zu\n", differing);
    // The keystone document goes first, while the registry and the settings made before it still
    // exist.
    keystone.reset();
    registry.reset();
    return 0;
}
