#pragma once
// Upper bounds for window and render sizes read from the settings. A size or position far beyond
// any screen (an output of 65536 x 65536, INT_MAX) would make the program allocate gigabytes or
// crash inside the GL driver at every start; such values are brought within what the screens and
// the graphics driver allow, and the change is logged. The settings themselves stay as they are.

#include <wx/gdicmn.h>

struct size_limits {
    // The area all screens cover together; empty when unknown (no limit from the screens).
    wxRect screen_area;
    // GL_MAX_TEXTURE_SIZE of the driver; 0 when unknown (no limit from the driver).
    int max_texture_size = 0;
};

// What start-up learnt about the screens and the driver; any thread.
void set_screen_area(const wxRect& area);
void set_max_texture_size(int size);
size_limits current_size_limits();

// A window's size, each side from 1 to the screen area's side.
wxSize limit_window_size(wxSize wanted, const size_limits& limits);
// A window whose picture becomes a texture (the output window): also no side above the largest
// texture.
wxSize limit_output_size(wxSize wanted, const size_limits& limits);
// An off-screen render size: each side from 1 to the largest texture.
wxSize limit_render_size(wxSize wanted, const size_limits& limits);
// A window's top-left corner such that at least 64 pixels of the window of that size (all of it
// when smaller) lie within the screen area on either axis.
wxPoint limit_window_position(wxPoint wanted, wxSize size, const size_limits& limits);

// The same with the current limits; a value that had to change is logged once, naming what it
// is (such as "output window size").
wxSize clamp_window_size(const char* what, wxSize wanted);
wxSize clamp_output_size(const char* what, wxSize wanted);
wxSize clamp_render_size(const char* what, wxSize wanted);
wxPoint clamp_window_position(const char* what, wxPoint wanted, wxSize size);
