#pragma once
// The sizes the renderer derives from the output window.

#include "shell/qel_seam.h"

// The output window, which the application puts in the seam at start.
class qel_output_window {
public:
    virtual ~qel_output_window() = default;
    // The window's client size; false while the window does not exist, is hidden or is minimised.
    virtual bool client_size(int& width, int& height) = 0;
};
extern qel_seam<qel_output_window> output_window_seam;

// The output window's client size when it is shown, else "sizeX", "sizeY" under "/windows/out/"
// within the screens and the largest texture (window_limits).
void get_output_size(int& width, int& height);
// "rendersizeX", "rendersizeY" when "use_different_rendersize" is set, else get_output_size;
// each side from 1 to the largest texture.
void get_render_size(int& width, int& height);
// The used part of the power-of-two output texture: (w / P(w), h / P(h)) of the render size.
void get_render_maxuv(double& u, double& v);
void get_output_maxuv(double& u, double& v);
