/*
 * Shows the renderer's output texture in a second window, using the main canvas's GL context
 * rather than one of its own. present() fingerprints what it would show and returns early while
 * that is unchanged; otherwise it borrows the context, draws, swaps and hands the context back to
 * the main canvas. A paint event forces the draw past that comparison. Keys reaching the frame or
 * its canvas go to the main canvas's handlers, and a close request is answered with a message.
 */
#include <GL/glew.h>

#include "app/qel_slaveframe.h"

#include "compositing/qel_render.h"
#include "dialogs/qel_messagebox.h"
#include "app/qel_app.h"
#include "app/qel_frame.h"
#include "app/qel_glcanvas.h"
#include "shell/frame_split.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/output_size.h"
#include "shell/qel_fingerprint.h"

#include <algorithm>

namespace {
// Keys pressed in the output window are handled as if pressed on the main canvas.
void forward_key_to_main_canvas(wxKeyEvent& event, bool down)
{
    // The canvas pointer is loaded once, so the test and the call below use the same value;
    // without a frame or a canvas the key is dropped.
    qelFrame* frame = wxGetApp().main_frame;
    qelGLCanvas* canvas = frame ? frame->main_canvas.load() : nullptr;
    if (!canvas) {
        return;
    }
    if (down) {
        canvas->on_key_down(event);
    } else {
        canvas->on_key_up(event);
    }
}
}  // namespace

qelSlaveframe::qelSlaveframe(const wxString& title, bool without_decoration)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              without_decoration ? wxBORDER_NONE : (wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER),
              "frame")
{
    Bind(wxEVT_CLOSE_WINDOW, &qelSlaveframe::on_close, this);
    // The empty handler swallows the event, so the toolkit paints no background over the picture
    // between two presents.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_KEY_DOWN, [](wxKeyEvent& event) { forward_key_to_main_canvas(event, true); });
    Bind(wxEVT_KEY_UP, [](wxKeyEvent& event) { forward_key_to_main_canvas(event, false); });
}

void qelSlaveframe::SetFocus()
{
    // The pointer starts as null; until it is set, a focus request does nothing.
    if (output_canvas) {
        output_canvas->SetFocus();
    }
}

void qelSlaveframe::on_close(wxCloseEvent& event)
{
    if (event.CanVeto()) {
        event.Veto();
    }
    qel_messagebox box(nullptr, "Error: Close this window via Settings->Preferences->Second Window->Init Second Window", "",
                       wxICON_INFORMATION | wxSTAY_ON_TOP);
    box.ShowModal();
}

qelGLSlaveCanvas::qelGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes)
    : wxGLCanvas(parent, attributes, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "slaveCanvas")
{
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_PAINT, &qelGLSlaveCanvas::on_paint, this);
    Bind(wxEVT_SIZE, &qelGLSlaveCanvas::on_size, this);
    Bind(wxEVT_KEY_DOWN, &qelGLSlaveCanvas::on_key_down, this);
    Bind(wxEVT_KEY_UP, &qelGLSlaveCanvas::on_key_up, this);
}

qelGLSlaveCanvas::~qelGLSlaveCanvas()
{
    // A destructor's body runs before its base classes are destroyed, so the surface is given up
    // while the window it belongs to still exists.
    release_canvas_surface(*this);
}

bool qelGLSlaveCanvas::SwapBuffers()
{
    return swap_canvas_buffers(*this);
}

void qelGLSlaveCanvas::present(bool forced)
{
    wxGLCanvas* main_canvas = main_gl_canvas();
    qel_render* render = qel_render::instance();
    if (!main_canvas) {
        return;
    }
    // The first frames draw nothing, while the show settles; then the renderer's output after the
    // keystone pass.
    const GLuint shown = render && drawn_frame_count.load() > 101 ? render->get_keystone_texture() : 0;
    double u = 1.0;
    double v = 1.0;
    get_output_maxuv(u, v);
    const wxSize size = GetClientSize();
    qel_fingerprint showing(uint64_t{shown});
    showing.add(render ? render->get_shown_changes() : 0).add(u).add(v);
    // Width fills the upper 32 bits and height the lower, so 320x240 and 240x320 give different
    // values.
    showing.add(uint64_t(uint32_t(size.x)) << 32 | uint32_t(size.y));
    // 0 is reserved for "nothing presented yet", so a fingerprint that happens to be 0 is kept as
    // 1.
    const uint64_t picture = showing.value() != 0 ? showing.value() : 1;
    if (!forced && picture == presented && !kept_picture_refresh_due()) {
        return;
    }
    if (!make_main_context_current(*this)) {
        return;
    }
    // Recorded only once the context is current: after a failed switch the next call still sees a
    // difference and tries again.
    presented = picture;
    const frame_split_scope timed(frame_part_output_window);
    // The main canvas draws with the same context, so the viewport and the enable flags are put
    // back afterwards. The texture binding is not covered by these bits and is undone by hand.
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, size.x, size.y);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (shown != 0 && glIsTexture(shown)) {
        const ortho_projection_scope unit_square(0.0, 1.0, 0.0, 1.0);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, shown);
        glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
        draw_multitexture_quad(1, u, v, 0.0, 1.0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    // Applies to the next swap, so it has to come before it.
    set_vsync();
    SwapBuffers();
    glPopAttrib();
    make_main_context_current(*main_canvas);
}

void qelGLSlaveCanvas::on_paint(wxPaintEvent&)
{
    // A paint handler must create this even when nothing is drawn through it; on some platforms
    // the region otherwise stays invalid and paint events keep coming.
    wxPaintDC dc(this);
    // Also while the frame loop stands still (a dialog is up): the window shows the picture it
    // holds again, or a window passing over it would leave the output without it.
    if (!shutting_down) {
        present(true);
    }
}

void qelGLSlaveCanvas::on_size(wxSizeEvent& event)
{
    wxWindow* frame = GetParent();
    if (!IsShown() || !frame || !frame->IsShown()) {
        return;
    }
    int width = 0;
    int height = 0;
    GetClientSize(&width, &height);
    // A canvas reported as 0x0 asks for a 2x2 frame, never an empty one.
    width = std::max(width, 2);
    height = std::max(height, 2);
    glcontextfence fence;
    const wxSize client = frame->GetClientSize();
    // Resizing the frame can bring another size event; once both sizes agree nothing is set and
    // the exchange ends.
    if (client.x != width || client.y != height) {
        frame->SetClientSize(width, height);
    }
}

void qelGLSlaveCanvas::on_key_down(wxKeyEvent& event)
{
    forward_key_to_main_canvas(event, true);
}

void qelGLSlaveCanvas::on_key_up(wxKeyEvent& event)
{
    forward_key_to_main_canvas(event, false);
}
