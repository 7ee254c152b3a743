#include <GL/glew.h>

#include "compositing/qel_render.h"

#include "compositing/compositing_addresses.h"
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

    uint32_t timeout = 1000;
    {
        singleton_ref<qel_config> config;
        timeout = static_cast<uint32_t>(config->get_int("/media/virtual/", "ipc_timeout", 1000));
    }
    if (!virtual_camera.open(virtual_camera_block_name, virtual_camera_block_size, timeout)) {
        report_error("cannot create inter process memory");
    }
    register_render_addresses();
}

qel_render::~qel_render()
{
    if (output_texture != 0) {
        GLuint texture = output_texture;
        glDeleteTextures(1, &texture);
    }
}
