#pragma once
// A grabber: a keystone element that samples the output instead of warping it. Every frame (the
// editor's tick) it reads its rectangle of the renderer's output back into main memory and hands
// it to a consumer: the derived DMX, matrix-server and network grabbers. It draws nothing into the
// output; the editor shows it as an upright rectangle with two corner handles, the pivots p1 (left
// and top edges) and p2 (right and bottom edges), which the operator drags while its construction
// shows (double click).
//
// The grab size (pixels) lives in the framebuffer grabber and is 0 x 0 until set (a dialog, a
// loaded file or the derived grabber's own rule); nothing is grabbed before. Kinds: 7 this base
// (never created by the editor), 8 matrix server, 9 DMX, 10 network. GUI thread only, with the GL
// context current.

#include "keystone/qel_framebuffer_grabber.h"
#include "keystone/qel_keystone2element.h"

#include <cstdint>

class qel_keystone2;

class qel_keystone2grabber : public qel_keystone2element {
public:
    // A 2 x 2 grid over (-0.05, -0.05)..(0.05, 0.05), grade 3, editor opacity 0.8, named "Grabber".
    explicit qel_keystone2grabber(int kind = keystone_kind_grabber);
    ~qel_keystone2grabber() override;

    // Grabbers never draw into the output.
    void draw_to_output() override {}
    // Computes the grab rectangle from the pivots and grabs it from the texture bound to
    // GL_TEXTURE_2D (see grab_output). Raises "Null pointer" when a pivot is missing.
    void before_draw_and_render() override;
    // The last grab (framebuffer grabber's copy_out).
    void copy_grabbed_pixels(uint8_t* destination) override;
    void get_grab_size(int& width, int& height) override;
    // (width / P(width), height / P(height)), P(n) the smallest power of two not below n.
    void get_texture_extent(double& u, double& v) override;
    // Binds a preview of the grab to GL_TEXTURE_2D; false when the grabber has none.
    virtual bool bind_preview_texture() { return false; }
    // Resizes the read-back buffers at once; 0 in either direction stops grabbing.
    virtual void set_grab_size(int width, int height);
    // The "Define Grab Size" dialog.
    virtual void edit_grabber_settings();

    // The editor view: the preview (when there is one) over the rectangle, the construction, the
    // delete button, the handle and the name.
    void draw() override;
    // The base keeps nothing in files; each derived grabber writes its own element.
    void save_xml(TiXmlElement* /*parent*/) override {}
    void load_xml(const TiXmlElement* /*element*/, int64_t /*base*/) override {}

    // What the derived grabbers run each frame: enables GL_TEXTURE_2D, binds the renderer's
    // output texture of the frame, grabs (before_draw_and_render of this class) and disables
    // texturing again. Without a renderer nothing is grabbed.
    void grab_output();

    // The grab rectangle of the last grab, in texture coordinates of the output texture.
    double s1 = 0.0;
    double t1 = 0.0;
    double s2 = 1.0;
    double t2 = 1.0;
    qel_framebuffer_grabber grabber;

protected:
    // The network and matrix-server grabbers' file element: the tag with "grabsize_x",
    // "grabsize_y" and the warp element's own element inside.
    void save_sized_grabber_xml(TiXmlElement* parent, const char* tag);
    // Reads what save_sized_grabber_xml wrote: the geometry (the grabber keeps its own kind) and
    // the grab size within the render size (set here, not through a derived set_grab_size). False
    // when the element holds no geometry or reading failed (reported).
    bool load_sized_grabber_xml(const TiXmlElement* element, int64_t base);
    // A press selects the grabber and opens its page of the editor.
    void open_page_on_press(const qel_pointer_event& event, void (qel_keystone2::*open_page)());

private:
    // The rectangle's other two corners follow p1 (left and top) and p2 (right and bottom).
    void square_up_pivots();
};

// What the grab size dialog's two fields give, with the render size: each side cut to 0..render
// size, and 0 x 0 when either is 0.
void grab_size_from_fields(int width_field, int height_field, int render_width, int render_height, int& width,
                           int& height);
