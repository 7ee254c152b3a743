#include <GL/glew.h>

#include "compositing/qel_render.h"

#include "compositing/compositing_addresses.h"
#include "media/qel_livecapture.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/pixel_helpers.h"
#include "shell/qel_config.h"
#include "shell/virtual_camera_block.h"

#include <vector>

qel_render::qel_render()
{
    // Until tracks are composited the output is black.
    int width = 0;
    int height = 0;
    get_render_size(width, height);
    const int texture_width = static_cast<int>(next_power_of_two(static_cast<unsigned>(width)));
    const int texture_height = static_cast<int>(next_power_of_two(static_cast<unsigned>(height)));
    const std::vector<unsigned char> black(static_cast<size_t>(texture_width) * texture_height * 4, 0);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_width, texture_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    output_texture = texture;

    outputs.open(virtual_camera_block_name);
    // A live source on the program's own camera, while the frame stays inside the program, shows
    // the camera picture directly.
    qel_livecapture::set_output_texture_source([this] { return get_virtual_camera_texture(); });
    register_render_addresses();
}

void qel_render::draw()
{
    send_outputs();
}

void qel_render::send_outputs(unsigned int keystone_texture)
{
    bool open = true;
    {
        singleton_ref<qel_config> config;
        open = config->get_bool("/media/virtual/", "open", true);
    }
    qel_output_frame frame;
    frame.output_texture = output_texture;
    frame.keystone_texture = keystone_texture;
    get_output_maxuv(frame.max_u, frame.max_v);
    get_render_size(frame.render_width, frame.render_height);
    frame.frame_counter = drawn_frame_count.load();
    if (open) {
        outputs.render_virtual_output(frame);
    }
    outputs.send_sdi_frame(frame);
}

qel_render::~qel_render()
{
    qel_livecapture::set_output_texture_source(nullptr);
    if (output_texture != 0) {
        GLuint texture = output_texture;
        glDeleteTextures(1, &texture);
    }
}
