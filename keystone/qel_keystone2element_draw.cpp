// The keystone element's drawing: its surface in the output pass and the editor view.

#include <GL/glew.h>

#include "keystone/qel_keystone2element.h"

#include "compositing/qel_render.h"
#include "keystone/qel_keystone2pivot.h"
#include "media/qel_texturepool.h"
#include "shell/gl_state.h"
#include "widgets/qel_button.h"
#include "widgets/qel_skin.h"
#include "widgets/qel_splinecontrol.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Side in texels of the square soft-edge texture. It has to match the 256 alphas that
// upload_blend_texture reads by column, so neither can change alone.
constexpr int ramp_side = 256;
// Points along one border line of the construction view, both ends included: 21 points make 20
// segments, so neighbours lie 0.05 apart in s or t.
constexpr int border_points = 21;

// The vertex arrays of a mesh for the scope: the element's buffer objects when it has them, else
// the mesh's own memory.
class mesh_arrays {
public:
    // The bindings are read before they are replaced, so the destructor can put them back. Buffer
    // 0 selects the mesh's own memory; the surface must then stay alive and unchanged until the
    // draw call is over.
    mesh_arrays(const keystone_surface& surface, bool colors, GLuint vertex_buffer, GLuint index_buffer)
    {
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
        // With a buffer bound, GL reads the pointer arguments as byte offsets into it, so the base
        // is null and the offsetof part alone remains. The buffers are bound first because the
        // pointer calls latch the array buffer bound at that moment.
        const char* base = vertex_buffer != 0 ? nullptr : reinterpret_cast<const char*>(surface.vertices().data());
        const GLsizei stride = sizeof(keystone_control_point);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, base + offsetof(keystone_control_point, x));
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, base + offsetof(keystone_control_point, u));
        if (colors) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_FLOAT, stride, base + offsetof(keystone_control_point, r));
        }
    }
    // The attribute group is popped first: it was pushed with the mesh's buffers already bound and
    // can bring those bindings back, so the saved ones have to be bound last.
    ~mesh_arrays()
    {
        glPopClientAttrib();
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(element_buffer));
    }
    mesh_arrays(const mesh_arrays&) = delete;
    mesh_arrays& operator=(const mesh_arrays&) = delete;

private:
    GLint array_buffer = 0;
    GLint element_buffer = 0;
};

}  // namespace

// Falls through in order of precedence: a named picture wins, a mask without one leaves the
// current binding alone, a mesh shows what render_mesh_texture drew, a soft edge shows its ramp,
// and the rest show the render output. A soft edge that has a mesh still gets the ramp. Without a
// render instance the binding also stays as it was.
void qel_keystone2element::bind_source_texture()
{
    if (!picture_name.empty()) {
        const skin_picture picture =
            load_skin_picture("keystone", picture_group.empty() ? nullptr : picture_group.c_str(), picture_name.c_str());
        glBindTexture(GL_TEXTURE_2D, picture.texture);
        return;
    }
    if (kind == keystone_kind_mask) {
        return;
    }
    if (has_mesh && !is_softedge()) {
        glBindTexture(GL_TEXTURE_2D, mesh_texture);
        return;
    }
    if (is_softedge()) {
        if (blend_texture_stale || blend_texture == 0) {
            upload_blend_texture();
        }
        glBindTexture(GL_TEXTURE_2D, blend_texture);
        return;
    }
    if (qel_render* render = qel_render::instance()) {
        glBindTexture(GL_TEXTURE_2D, render->get_output_texture());
    }
}

// Turns the curve into a texture whose rows are alike, so alpha varies along s alone. Without a
// curve the ramp is built from t itself. Texture binding, unpack buffer and pixel store settings
// are put back at the end, as this can run in the middle of a frame.
void qel_keystone2element::upload_blend_texture()
{
    blend_texture_stale = false;
    if (blend_texture == 0) {
        blend_texture = get_texture(ramp_side, ramp_side, texture_kind_long_lived, texture_type_plain, GL_RGBA);
    }
    qel_splinecontrol* ramp_curve = curve.get();
    const std::array<uint8_t, 256> alphas =
        keystone_softedge_ramp(kind, [ramp_curve](double t) { return ramp_curve ? ramp_curve->evaluate(t) : t; });
    std::vector<uint8_t> pixels(size_t(ramp_side) * ramp_side * 4, 0);
    for (size_t row = 0; row < size_t(ramp_side); ++row) {
        for (size_t i = 0; i < size_t(ramp_side); ++i) {
            // Byte 3 of a texel is its alpha; red, green and blue stay 0. Row 2, column 5 lies at
            // (2 * 256 + 5) * 4 + 3 = 2071 of the 262144 bytes.
            pixels[(row * ramp_side + i) * 4 + 3] = alphas[i];
        }
    }
    GLint unpack_buffer = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
    // With an unpack buffer bound, GL would take pixels.data() as an offset into that buffer.
    // Likewise, a row length or skip left by other code would shift the rows.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, blend_texture);
    // Level 0 alone is filled, so the filter must be one that needs no mipmaps. Clamping keeps the
    // two ends of the ramp from blending into each other at the border.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, ramp_side, ramp_side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glPopClientAttrib();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buffer));
}

// Zero names mean "no buffers", which makes the next output draw create and fill them again even
// when the mesh itself has not changed.
void qel_keystone2element::release_mesh_buffers()
{
    if (mesh_buffers[0] != 0 || mesh_buffers[1] != 0) {
        glDeleteBuffers(2, mesh_buffers);
    }
    mesh_buffers[0] = 0;
    mesh_buffers[1] = 0;
}

// Editor and output keep a surface each, so drawing one does not disturb the tessellation held for
// the other. No texture is bound here and no position applied: the caller's binding and matrix are
// used.
void qel_keystone2element::draw_surface(bool editor_view)
{
    keystone_surface& surface = editor_view ? editor_surface : output_surface;
    const bool changed = surface.tessellate(control_points(editor_view), grid_size, grade);
    if (surface.vertex_count() == 0) {
        return;
    }
    // The output's mesh lives in buffer objects, sent again only when it changed.
    if (!editor_view && (changed || mesh_buffers[0] == 0)) {
        if (mesh_buffers[0] == 0) {
            glGenBuffers(2, mesh_buffers);
        }
        GLint array_buffer = 0;
        GLint element_buffer = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, mesh_buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(surface.vertices().size() * sizeof(keystone_control_point)),
                     surface.vertices().data(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh_buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(surface.indices().size() * sizeof(uint32_t)),
                     surface.indices().data(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(element_buffer));
    }
    // Name 0 tells mesh_arrays to use client memory, and makes the index argument below a real
    // pointer instead of an offset.
    const GLuint vertex_buffer = editor_view ? 0 : mesh_buffers[0];
    const GLuint index_buffer = editor_view ? 0 : mesh_buffers[1];
    // Soft edges are white, so only their ramp's alpha counts; other kinds are shaded by the
    // pivots' colours.
    const bool colors = !is_softedge();
    if (!colors) {
        glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    }
    glEnable(GL_MULTISAMPLE);
    {
        mesh_arrays arrays(surface, colors, vertex_buffer, index_buffer);
        glDrawElements(GL_TRIANGLES, GLsizei(surface.indices().size()), GL_UNSIGNED_INT,
                       index_buffer != 0 ? nullptr : surface.indices().data());
    }
    glDisable(GL_MULTISAMPLE);
    if (colors) {
        // A colour array leaves the current colour undefined; the colour record stays true.
        const rgba_color& c = glcolor::current();
        glColor4f(c.r, c.g, c.b, c.a);
    }
}

// Collects what the output drawing depends on. A mesh element adds nothing and answers false,
// since its picture also depends on the scene, projector and viewer, which are not listed here.
bool qel_keystone2element::add_output_inputs(qel_fingerprint& inputs)
{
    if (has_mesh) {
        return false;
    }
    inputs.add(static_cast<const void*>(this)).add(x).add(y);
    // Two 32-bit values share one word: kind 1 with grid size 4 gives 0x100000004. The uint32_t
    // casts keep a negative value from spreading its sign over the other half.
    inputs.add(uint64_t(uint32_t(kind)) << 32 | uint32_t(grid_size)).add(uint64_t(uint32_t(grade)));
    inputs.add(picture_name).add(picture_group);
    // The texture name stays the same when the ramp is uploaded again, so the stale flag is what
    // shows a pending change of its content.
    inputs.add(uint64_t{blend_texture}).add(uint64_t(blend_texture_stale));
    const std::vector<keystone_control_point> points = control_points(false);
    inputs.add_bytes(points.data(), points.size() * sizeof(keystone_control_point));
    return true;
}

void qel_keystone2element::draw_to_output()
{
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    draw_surface(false);
    glPopMatrix();
}

// The texture switches are read first and set again at the end, because the lines and handles in
// between need texturing off. The inner matrix carries the element's position and ends before the
// handle, whose function applies x and y itself.
void qel_keystone2element::draw()
{
    const GLboolean texture_2d = glIsEnabled(GL_TEXTURE_2D);
    const GLboolean texture_rect = glIsEnabled(GL_TEXTURE_RECTANGLE);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glEnable(GL_TEXTURE_2D);
    draw_surface(true);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE);
    if (show_construction) {
        draw_construction();
    }
    glPopMatrix();
    draw_handle_and_label();
    glPopMatrix();
    if (texture_2d) {
        glEnable(GL_TEXTURE_2D);
    }
    if (texture_rect) {
        glEnable(GL_TEXTURE_RECTANGLE);
    }
}

// Its translations pile up in z, so lines, pivots and curve lie above one another in that order.
// They are not undone here; the glPopMatrix in draw does that.
void qel_keystone2element::draw_construction()
{
    const bool over = is_pointer_over();
    glcolor::set_color(over || grid_size == 2 ? rgba_color(0.75, 0.75, 0.75, 1.0) : rgba_color(0.55, 0.55, 0.55, 1.0));
    if (over) {
        label_countdown = 1.0;
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    if (!is_softedge()) {
        const std::vector<keystone_control_point> points = control_points(true);
        glEnable(GL_LINE_SMOOTH);
        for (int border = 0; border < 4; ++border) {
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < border_points; ++i) {
                const double f = double(i) / (border_points - 1);
                // Borders 0 and 1 hold s at 0 and 1 while t runs; borders 2 and 3 hold t at 0 and
                // 1 while s runs. Border 3 at i = 5 gives s = 0.25, t = 1.
                const double s = border < 2 ? double(border) : f;
                const double t = border < 2 ? f : double(border - 2);
                const keystone_control_point p = keystone_surface::evaluate(points, grid_size, s, t);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
        glDisable(GL_LINE_SMOOTH);
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    for (const qel_ptr<qel_keystone2pivot>& pivot : pivots) {
        pivot->draw();
    }
    if (qel_splinecontrol* c = curve.get()) {
        glPushMatrix();
        glTranslatef(1.1f * width(), 0.0f, 0.0f);
        c->scale_to_pixels(100.0f, 100.0f);
        glTranslatef(0.0f, 0.0f, 0.01f);
        glcolor::set_color(rgba_color(0.55, 0.55, 0.55, 1.0));
        c->draw_curve(false);
        glTranslatef(0.0f, 0.0f, 0.01f);
        glcolor::set_color(rgba_color(0.75, 0.75, 0.75, 1.0));
        c->draw_box_outline();
        glPopMatrix();
    }
}

void qel_keystone2element::draw_handle_and_label()
{
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.05f);
    const float h = height();
    glTranslatef(h, h, 0.0f);
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    delete_button.scale_to_pixels(10.0f, 10.0f);
    glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
    delete_button.draw();
    delete_button.draw_box_outline();
    glPopMatrix();
    const qel_rect& button = delete_button.get_screen_rect();
    // Twice the delete button's width on screen, cut to whole units: x1 = 100 and x2 = 110.4 give
    // 20.8, so 20. The name button below takes the same height.
    const float handle = float(int(2.0f * std::abs(button.x2 - button.x1)));
    draw_handle(handle, handle);
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(rgba_color(0.75, 0.75, 0.75, 1.0));
    draw_outline(handle, handle);
    glPopMatrix();
    if (label_countdown > 0.0) {
        glPushMatrix();
        glTranslatef(x, y, 0.06f);
        name_button.translate_by_pixels(handle + 5.0f, 0.0f);
        name_button.scale_to_pixels(100.0f, handle);
        draw_widget_face(name_button);
        glPopMatrix();
        // Counts draws, not time: draw_construction sets 1.0 while the pointer is over the
        // element, so the label stays for about 50 draws after it leaves.
        label_countdown -= 0.02;
    }
}
