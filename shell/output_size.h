#pragma once
// The sizes the renderer derives from the output window.

#include <functional>

// The application hands in how to read the output window's client size: the function returns
// false while the window does not exist, is hidden or is minimised.
void set_output_window_size_source(std::function<bool(int& width, int& height)> source);

// The output window's client size when it is shown, else "sizeX", "sizeY" under "/windows/out/"
// within the screens and the largest texture (window_limits).
void get_output_size(int& width, int& height);
// "rendersizeX", "rendersizeY" when "use_different_rendersize" is set, else get_output_size;
// each side from 1 to the largest texture.
void get_render_size(int& width, int& height);
// The used part of the power-of-two output texture: (w / P(w), h / P(h)) of the render size.
void get_render_maxuv(double& u, double& v);
void get_output_maxuv(double& u, double& v);
