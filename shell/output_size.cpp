/*
 * Answers size questions for the renderer, preferring the live output window and falling back to
 * the configuration. The render size builds on the output size unless its own setting is switched
 * on, and the texture coordinates build on the render size, so a change in one step carries
 * through to the later ones.
 */
#include "shell/output_size.h"

#include "shell/pixel_helpers.h"
#include "shell/qel_config.h"
#include "shell/window_limits.h"

#include <algorithm>

qel_seam<qel_output_window> output_window_seam("output window");

void get_output_size(int& width, int& height)
{
    qel_output_window* window = output_window_seam.get();
    // When the window declines, whatever it left in width and height is overwritten from the
    // configuration below.
    if (window && window->client_size(width, height)) {
        return;
    }
    wxSize size;
    {
        singleton_ref<qel_config> config;
        size = wxSize(config->get_int("/windows/out/", "sizeX", 320), config->get_int("/windows/out/", "sizeY", 240));
    }
    size = clamp_output_size("output window size", size);
    width = size.x;
    height = size.y;
}

void get_render_size(int& width, int& height)
{
    bool different = false;
    {
        singleton_ref<qel_config> config;
        different = config->get_bool("/windows/out/", "use_different_rendersize", false);
        if (different) {
            width = config->get_int("/windows/out/", "rendersizeX", 320);
            height = config->get_int("/windows/out/", "rendersizeY", 240);
        }
    }
    if (!different) {
        get_output_size(width, height);
    }
    // The render target is a texture: no side beyond what the driver takes, none below 1.
    const wxSize size = clamp_render_size(different ? "render size" : "output window size", wxSize(width, height));
    width = size.x;
    height = size.y;
}

void get_render_maxuv(double& u, double& v)
{
    int width = 1;
    int height = 1;
    get_render_size(width, height);
    // The clamped size has no side below 1. A render size of 320 x 240 sits in a 512 x 256
    // texture, giving u = 0.625 and v = 0.9375.
    u = static_cast<double>(width) / next_power_of_two(static_cast<unsigned>(width));
    v = static_cast<double>(height) / next_power_of_two(static_cast<unsigned>(height));
}

void get_output_maxuv(double& u, double& v)
{
    get_render_maxuv(u, v);
}
