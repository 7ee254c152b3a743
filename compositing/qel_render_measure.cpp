// The renderer's output texture, its history of past outputs, and the measurement of the output's
// average colour and luminance.
//
// The history keeps as many outputs as effects ask for (at most max_history_length). Effects ask
// every frame they render; the kept length is what was asked during the last window of
// history_hold_frames frames (or more, when asked since), so once an effect stops asking its
// length falls back within two windows and the textures beyond it go back to the pool at once.

#include <GL/glew.h>

#include "compositing/qel_render.h"

#include "media/qel_texturepool.h"
#include "shell/frame_values.h"
#include "shell/framebuffer_object.h"
#include "shell/gl_state.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

// Picks the texture this frame is drawn into; render_output calls it before the tracks are
// prepared. With no history wanted, one texture serves frame after frame, which is what lets
// keepable_inputs skip composing. With a history, each frame gets a texture of its own.
void qel_render::acquire_output_texture()
{
    const int64_t frame = drawn_frame_count.load();
    // If the last request, for 3 outputs, falls in one window, that window's end sets the length
    // to 3 and the next window's end sets it to 0.
    if (frame >= history_window_end) {
        // What was asked during the window that ends; asking later raises the length at once.
        history_length = history_window_max;
        history_window_max = 0;
        history_window_end = frame + history_hold_frames;
    }
    int rw = 1;
    int rh = 1;
    get_render_size(rw, rh);
    if (history_length == 0) {
        while (!history.empty()) {
            release_texture(history.front());
            history.pop_front();
        }
        if (steady_output == 0 || rw != steady_width || rh != steady_height || !glIsTexture(steady_output)) {
            release_texture(steady_output);
            release_texture(steady_keystone);
            steady_output = get_texture(rw, rh, texture_kind_long_lived, texture_type_plain, GL_BGRA);
            steady_width = rw;
            steady_height = rh;
            // The fingerprint includes the texture id, and a new texture can carry the id of the
            // old one. Zero makes the next frame compose, so an empty texture is not taken for a
            // kept picture.
            composed_inputs = 0;
        }
        output_texture = steady_output;
        return;
    }
    release_texture(steady_output);
    release_texture(steady_keystone);
    composed_inputs = 0;
    output_texture = get_texture(rw, rh, texture_kind_long_lived, texture_type_plain, GL_RGBA8);
    // The texture joins the history before it is drawn, so the last entry is the current frame and
    // the one before it is the previous frame.
    history.push_back(output_texture);
    while (static_cast<int>(history.size()) > history_length) {
        release_texture(history.front());
        history.pop_front();
    }
}

// Delay 0 means the newest entry and negative delays go back in time. With 4 outputs kept, -2
// gives index 1 and -9 is clamped to index 0.
GLuint qel_render::get_history_texture(int delay)
{
    // The current output takes a place too, so a delay of -2 needs 3 entries. Widening before
    // llabs keeps the most negative int from overflowing.
    const int64_t wanted = std::min<int64_t>(std::llabs(static_cast<int64_t>(delay)) + 1, max_history_length);
    history_length = std::max(history_length, static_cast<int>(wanted));
    // Recorded apart from history_length, so the request still counts when the window ends and the
    // length is set anew.
    history_window_max = std::max(history_window_max, static_cast<int>(wanted));
    // No history is kept yet: the current output stands in until acquire_output_texture starts
    // filling one.
    if (history.empty()) {
        return output_texture;
    }
    const int64_t m = static_cast<int64_t>(history.size());
    const int64_t index = std::clamp<int64_t>(m - 1 + delay, 0, m - 1);
    return history[static_cast<size_t>(index)];
}

// Shrinks the output to 16 x 16 and averages it on the CPU. It relies on combine_tracks having
// bound the framebuffer and turned blending and depth testing off, and it runs before the final
// effect, so that effect is not measured.
void qel_render::measure_output_color()
{
    if (!measure_requested) {
        return;
    }
    measure_requested = false;
    if (!glIsTexture(color_texture)) {
        color_texture = get_texture(16, 16, texture_kind_long_lived, texture_type_plain, GL_RGBA8);
    }
    double u = 1.0;
    double v = 1.0;
    get_output_maxuv(u, v);
    // This also detaches output_texture, which must not be the render target while it is sampled
    // below.
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, color_texture, 0);
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT);
    glViewport(0, 0, 16, 16);
    glClear(GL_COLOR_BUFFER_BIT);
    {
    const ortho_projection_scope unit_square(0.0, 1.0, 0.0, 1.0);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, output_texture);
    // combine_tracks left the opacity as the current colour, which would dim the picture a second
    // time. render_output's attribute group restores the colour.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2d(0.0, 0.0);
    glVertex2d(0.0, 0.0);
    glTexCoord2d(u, 0.0);
    glVertex2d(1.0, 0.0);
    glTexCoord2d(u, v);
    glVertex2d(1.0, 1.0);
    glTexCoord2d(0.0, v);
    glVertex2d(0.0, 1.0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    }

    GLint read_buffer = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    GLint pack_buffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    unsigned char pixels[16 * 16 * 3] = {0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 16, 16, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glReadBuffer(static_cast<GLenum>(read_buffer));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
    const double sum = std::accumulate(std::begin(pixels), std::end(pixels), 0.0);
    // 768 is 16 x 16 pixels of 3 channels, all pooled into one level. A white picture gives 255 /
    // 256, about 0.996.
    const float level = static_cast<float>(sum / 768.0 / 256.0);
    output_color = {level, level, level, 1.0f};

    // The steps after the measurement expect the output attached again.
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, output_texture, 0);
    glPopAttrib();
}

// Each call adds the last measured level to the queue, so the average spans calls, not frames.
// With a queue of 5, a step from 0 to 0.5 reads 0.1, 0.2 and so on up to 0.5.
float qel_render::get_output_luminance()
{
    measure_requested = true;
    const double l = 0.299 * output_color[0] + 0.587 * output_color[1] + 0.114 * output_color[2];
    luminance_queue.push_back(static_cast<float>(l));
    int q = 5;
    {
        singleton_ref<qel_config> config;
        q = config->get_int("/performance/engine/", "output_luminance_averageing_queue", 5);
    }
    // At least one value stays queued, so the division below never meets zero.
    q = std::clamp(q, 1, max_luminance_queue);
    while (static_cast<int>(luminance_queue.size()) > q) {
        luminance_queue.pop_front();
    }
    double sum = 0.0;
    for (float value : luminance_queue) {
        sum += value;
    }
    return static_cast<float>(sum / static_cast<double>(luminance_queue.size()));
}

// Returns the last measurement and requests another, which the next combine_tracks carries out.
std::array<float, 4> qel_render::get_output_color()
{
    measure_requested = true;
    return output_color;
}
