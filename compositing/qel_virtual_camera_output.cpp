/*
 * Scales a source picture into a texture of fixed size and hands the result on, first to the
 * shared memory block if asked, then to an optional callback. The first render settles the size,
 * unless set_size did so earlier, and creates the framebuffer and texture that later renders
 * reuse. Since the texture is not made again, set_size has to come before the first render.
 */
#include "compositing/qel_virtual_camera_output.h"

#include "compositing/offscreen_pass.h"
#include "media/qel_texturepool.h"
#include "shell/gl_draw.h"
#include "shell/log.h"
#include "shell/virtual_camera_block.h"
#include "shell/virtual_camera_settings.h"

#include <algorithm>

namespace {

const char* const capture_driver_message = "Cannot open capture driver. - Please re-open capturing applications.";

}  // namespace

qel_virtual_camera_output::qel_virtual_camera_output() = default;

qel_virtual_camera_output::~qel_virtual_camera_output()
{
    // Zero means nothing was ever rendered, so there is no texture to give back.
    if (camera_texture != 0) {
        release_texture(camera_texture);
    }
}

bool qel_virtual_camera_output::open_block(const char* block_name, uint32_t timeout_ms)
{
    if (!block.open(block_name, virtual_camera_block_size, timeout_ms)) {
        report_error("cannot create inter process memory");
        return false;
    }
    return true;
}

void qel_virtual_camera_output::clamp_size()
{
    const int most = static_cast<int>(qel_virtual_camera_settings::max_side);
    camera_width = std::clamp(camera_width, 1, most);
    camera_height = std::clamp(camera_height, 1, most);
    camera_fps = std::max(camera_fps, 1);
}

void qel_virtual_camera_output::set_size(int width, int height, int fps)
{
    camera_width = width;
    camera_height = height;
    camera_fps = fps;
    clamp_size();
}

void qel_virtual_camera_output::read_size_once()
{
    // All three being zero means "not set yet". clamp_size raises each to at least 1, so even
    // set_size(0, 0, 0) counts as set and keeps the settings from being read.
    if (camera_width != 0 || camera_height != 0 || camera_fps != 0) {
        return;
    }
    using settings = qel_virtual_camera_settings;
    const long width = settings::read(settings::width_path, settings::default_width, true);
    const long height = settings::read(settings::height_path, settings::default_height, true);
    const long fps = settings::read(settings::fps_path, settings::default_fps, true);
    if (width < 1 || height < 1 || width > settings::max_side || height > settings::max_side || fps < 1) {
        log_printf("The virtual camera's size %ld x %ld at %ld frames per second is outside its limits; it is kept "
                   "within 1 .. %ld pixels and at least 1 frame per second",
                   width, height, fps, settings::max_side);
    }
    // Limited while still long, so an oversized setting cannot wrap when narrowed to int: a width
    // of 4000 becomes 2048.
    camera_width = static_cast<int>(std::clamp(width, 1L, settings::max_side));
    camera_height = static_cast<int>(std::clamp(height, 1L, settings::max_side));
    camera_fps = static_cast<int>(std::clamp(fps, 1L, 1000L));
}

void qel_virtual_camera_output::render(GLuint source, double max_u, double max_v, bool publish,
                                       const std::function<void(int width, int height)>& while_bound)
{
    read_size_once();
    if (!framebuffer) {
        framebuffer = std::make_unique<FramebufferObject>();
    }
    if (camera_texture == 0) {
        camera_texture = get_texture(camera_width, camera_height, texture_kind_long_lived, texture_type_plain, GL_RGBA8);
    }
    // The pass lives until the function returns, which keeps the camera texture as the framebuffer
    // for both the read-back and the callback below.
    offscreen_pass pass(*framebuffer, camera_texture, camera_width, camera_height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // A plain copy: the picture's alpha goes along as it is.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, source);
    glColor4f(1, 1, 1, 1);
    draw_multitexture_quad(1, max_u, max_v, 0, 1);
    glBindTexture(GL_TEXTURE_2D, 0);

    if (publish) {
        // The block is unlocked only on this branch, after a lock that gave a view. A failed lock
        // costs this frame's copy, but the callback still runs.
        if (void* view = block.lock()) {
            // The framebuffer's first row is the picture's bottom row, as the block wants it.
            read_framebuffer(GL_BGRA, camera_width, camera_height, view);
            block.unlock();
        } else {
            report_error(capture_driver_message);
        }
    }
    // Calling an empty std::function would throw, and the default argument is an empty one.
    if (while_bound) {
        while_bound(camera_width, camera_height);
    }
}

void read_dib_frame(int width, int height, std::vector<uint8_t>& frame)
{
    // Rounds the row up to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    // Negative sizes count as 0, which leaves the frame empty and skips the read.
    const size_t stride = (static_cast<size_t>(std::max(width, 0)) * 3 + 3) & ~size_t(3);
    frame.resize(stride * static_cast<size_t>(std::max(height, 0)));
    if (!frame.empty()) {
        read_framebuffer(GL_BGR, width, height, frame.data());
    }
}
