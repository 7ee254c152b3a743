#pragma once
// Saving, resetting and restoring OpenGL state. GUI thread only (it owns the main GL context).

#include "shell/draw_helpers.h"

// The current-colour cache: the colour last set through set_color.
class glcolor {
public:
    // glColor4f with the colour, which becomes the record; passing the record itself does nothing.
    static void set_color(const rgba_color& color);
    // The record, initially (0, 0, 0, 0).
    static const rgba_color& current();
};

// The colour the program's GL state starts from, dark red (0.6, 0, 0, 1): reset_gl_defaults and
// the start of every frame set it, so no frame inherits a colour an earlier one left behind.
inline const rgba_color default_draw_color(0.6, 0.0, 0.0, 1.0);

// Pushes every attribute group.
void push_all_attribs();
// Pops the attribute groups and puts the program's defaults back: no shader program, colour dark
// red (0.6, 0, 0, 1), fastest line smoothing, every texture unit reset, back buffer for drawing
// and reading (a bound framebuffer object keeps its own).
void reset_gl_defaults();

// Draw and read buffer, as push_gl_state found them.
struct gl_buffer_state {
    unsigned int draw_buffer = 0;
    unsigned int read_buffer = 0;
};
// Stores the buffers, pushes every attribute group and the projection and model-view matrices
// (both then the identity), and loads the identity into the texture matrix, which stays selected.
void push_gl_state(gl_buffer_state& state);
// Sets the buffers from the record and pops the model-view matrix, the projection matrix and the
// attribute groups.
void pop_gl_state(const gl_buffer_state& state);

// For every fixed-function texture unit from the highest down to 0: disables 2-D and rectangle
// textures and loads the identity texture matrix. Ends with unit 0 and the model-view stack
// selected.
void reset_texture_units();

// The scissor test as intersect_scissor found it; the box is valid only when enabled.
struct scissor_state {
    bool enabled = false;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};
// Saves the scissor test into state, then narrows the box to the rectangle (window pixels): the
// intersection with the old box when the test was on, else the rectangle with the test switched
// on. A rectangle outside the old box leaves an empty box, so nothing is drawn.
void intersect_scissor(float x1, float y1, float x2, float y2, scissor_state& state);
// Puts a saved scissor test back: on with the saved box (truncated to whole pixels), or off.
void apply_scissor(const scissor_state& state);
// The box intersect_scissor sets, given the state it saved; width and height never below 0.
scissor_state narrowed_scissor_box(const scissor_state& saved, float x1, float y1, float x2, float y2);

// Binds the saved pixel-pack and pixel-unpack buffers again (after a texture upload, also when it
// failed).
void restore_pbo_bindings(unsigned int pack_buffer, unsigned int unpack_buffer);

// For its lifetime: the projection an orthographic one over the given box and the model view the
// identity, both pushed; the end pops both and leaves the model view matrix current.
class ortho_projection_scope {
public:
    ortho_projection_scope(double left, double right, double bottom, double top, double near_plane = -1.0,
                           double far_plane = 1.0);
    ~ortho_projection_scope();
    ortho_projection_scope(const ortho_projection_scope&) = delete;
    ortho_projection_scope& operator=(const ortho_projection_scope&) = delete;
};
