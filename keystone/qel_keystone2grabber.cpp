/*
 * Turns two draggable corners into a rectangle of the output texture and reads its pixels back
 * through the framebuffer grabber. grab_output binds the renderer's texture, then
 * before_draw_and_render squares up the pivots, converts them to texture coordinates and grabs;
 * the copy and size getters serve that last grab. The pixel size lives in the grabber member, and
 * the dialog and the loader change it through set_grab_size. The editor view uses the same pivots,
 * so it squares them up first as well.
 */
#include <GL/glew.h>

#include "keystone/qel_keystone2grabber.h"

#include "compositing/qel_render.h"
#include "dialogs/qel_dialog_grabber.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/log.h"
#include "shell/gl_state.h"
#include "shell/output_size.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/spinctrl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace {

std::string grabber_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

int grab_side_power_of_two(int n)
{
    int p = 1;
    // The second test stops the shift before it would overflow an int. 100 gives 128, 64 stays 64,
    // and 0 or 1 gives 1.
    while (p < n && p < (1 << 30)) {
        p <<= 1;
    }
    return p;
}

qel_keystone2pivot& reach_pivot(const qel_ptr<qel_keystone2pivot>& pivot)
{
    if (!pivot.get()) {
        throw qel_pointer_error("Null pointer");
    }
    return *pivot;
}

}  // namespace

qel_keystone2grabber::qel_keystone2grabber(int grabber_kind)
    : qel_keystone2element(2, 3, grabber_kind, 0.0f, keystone_box{-0.05f, -0.05f, 0.05f, 0.05f},
                           keystone_box{0.0f, 0.0f, 1.0f, 1.0f})
{
    opacity = 0.8f;
    set_element_name(grabber_text("Grabber"));
}

qel_keystone2grabber::~qel_keystone2grabber() = default;

void qel_keystone2grabber::square_up_pivots()
{
    // Upright: p1 holds the left and top edges, p2 the right and bottom ones.
    if (pivots.size() == 4 && pivots[0].get() && pivots[1].get() && pivots[2].get() && pivots[3].get()) {
        // p0 is the left bottom corner and p3 the right top one, both derived. With p1 dragged to
        // (-0.2, 0.3) and p2 at (0.05, -0.05), p0 becomes (-0.2, -0.05) and p3 (0.05, 0.3).
        qel_keystone2pivot& p0 = *pivots[0];
        qel_keystone2pivot& p1 = *pivots[1];
        qel_keystone2pivot& p2 = *pivots[2];
        qel_keystone2pivot& p3 = *pivots[3];
        p0.x = p1.x;
        p3.y = p1.y;
        p3.x = p2.x;
        p0.y = p2.y;
    }
}

void qel_keystone2grabber::before_draw_and_render()
{
    if (pivots.size() < 3) {
        throw qel_pointer_error("Null pointer");
    }
    square_up_pivots();
    const qel_keystone2pivot& p0 = reach_pivot(pivots[0]);
    const qel_keystone2pivot& p1 = reach_pivot(pivots[1]);
    const qel_keystone2pivot& p2 = reach_pivot(pivots[size_t(grid_size)]);
    double mu = 1.0;
    double mv = 1.0;
    get_render_maxuv(mu, mv);
    // Pivots are relative to the element's position, so x and y are added before scaling: p0.x
    // -0.05 with x 0.5 and mu 0.8 gives s1 0.36. Squaring up has already given p0 the left edge of
    // p1 and the bottom edge of p2.
    s1 = double(float((p0.x + x) * mu));
    t1 = double(float((p0.y + y) * mv));
    s2 = double(float((p2.x + x) * mu));
    t2 = double(float((p1.y + y) * mv));
    grabber.grab(s1, t1, s2, t2);
}

void qel_keystone2grabber::grab_output()
{
    qel_render* render = qel_render::instance();
    if (!render || render->get_output_texture() == 0) {
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, render->get_output_texture());
    try {
        // The class name is needed: the DMX grabber overrides this method and calls grab_output
        // from it, so a virtual call would recurse without end.
        qel_keystone2grabber::before_draw_and_render();
    } catch (...) {
        // A missing pivot raises here; texturing is switched off before the error travels on.
        glDisable(GL_TEXTURE_2D);
        throw;
    }
    glDisable(GL_TEXTURE_2D);
}

void qel_keystone2grabber::copy_grabbed_pixels(uint8_t* destination)
{
    grabber.copy_out(destination);
}

void qel_keystone2grabber::get_grab_size(int& width, int& height)
{
    width = grabber.get_width();
    height = grabber.get_height();
}

void qel_keystone2grabber::get_texture_extent(double& u, double& v)
{
    const int w = grabber.get_width();
    const int h = grabber.get_height();
    // A 100 x 60 grab is taken to fill the corner of a 128 x 64 texture, giving u 0.78125 and v
    // 0.9375. An empty side gives 1.0.
    u = w > 0 ? double(w) / grab_side_power_of_two(w) : 1.0;
    v = h > 0 ? double(h) / grab_side_power_of_two(h) : 1.0;
}

void qel_keystone2grabber::set_grab_size(int width, int height)
{
    grabber.set_size(width, height);
}

void grab_size_from_fields(int width_field, int height_field, int render_width, int render_height, int& width,
                           int& height)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // On a 1920 x 1080 render, fields of 5000 x 200 give 1920 x 200, and 300 x 0 gives 0 x 0.
    width = std::clamp(width_field, 0, std::max(0, render_width));
    height = std::clamp(height_field, 0, std::max(0, render_height));
    if (width == 0 || height == 0) {
        width = 0;
        height = 0;
    }
}

void qel_keystone2grabber::edit_grabber_settings()
{
    qel_dialog_grabber dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, _("Define Grab Size"));
    int render_width = 1;
    int render_height = 1;
    get_render_size(render_width, render_height);
    render_width = std::max(1, render_width);
    render_height = std::max(1, render_height);
    dialog.width_field()->SetRange(0, render_width);
    dialog.width_field()->SetValue(grabber.get_width());
    dialog.height_field()->SetRange(0, render_height);
    dialog.height_field()->SetValue(grabber.get_height());
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    int width = 0;
    int height = 0;
    grab_size_from_fields(dialog.width_field()->GetValue(), dialog.height_field()->GetValue(), render_width,
                          render_height, width, height);
    // A virtual call, so a derived grabber can resize what it keeps per pixel along with the
    // read-back.
    set_grab_size(width, height);
}

void qel_keystone2grabber::draw()
{
    // Remembered because the preview code switches texturing off; it is switched on again at the
    // end if the caller had it on.
    const GLboolean texture_2d = glIsEnabled(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    square_up_pivots();
    if (pivots.size() == 4 && pivots[0].get() && pivots[1].get() && pivots[2].get() && pivots[3].get()) {
        qel_keystone2pivot& p0 = *pivots[0];
        qel_keystone2pivot& p1 = *pivots[1];
        qel_keystone2pivot& p2 = *pivots[2];
        qel_keystone2pivot& p3 = *pivots[3];
        glPushMatrix();
        glTranslatef(x, y, 0.0f);
        if (bind_preview_texture()) {
            double u = 1.0;
            double v = 1.0;
            get_texture_extent(u, v);
            glEnable(GL_TEXTURE_2D);
            glcolor::set_color(rgba_color(1.0, 1.0, 1.0, opacity));
            glBegin(GL_QUADS);
            // The corners go round as p0, p2, p3, p1, because the pivots are stored by column;
            // taking them in index order would cross the quad's sides. u and v stop at the filled
            // part of the texture.
            glTexCoord2d(0.0, 0.0);
            glVertex2f(p0.x, p0.y);
            glTexCoord2d(u, 0.0);
            glVertex2f(p2.x, p2.y);
            glTexCoord2d(u, v);
            glVertex2f(p3.x, p3.y);
            glTexCoord2d(0.0, v);
            glVertex2f(p1.x, p1.y);
            glEnd();
            glDisable(GL_TEXTURE_2D);
        }
        if (show_construction) {
            glTranslatef(0.0f, 0.0f, 0.01f);
            glcolor::set_color(rgba_color(0.3, 0.3, 0.3, 1.0));
            glBegin(GL_LINE_LOOP);
            glVertex2f(p0.x, p0.y);
            glVertex2f(p2.x, p2.y);
            glVertex2f(p3.x, p3.y);
            glVertex2f(p1.x, p1.y);
            glEnd();
            glTranslatef(0.0f, 0.0f, 0.01f);
            // Only these two get handles, as the other corners are overwritten from them on the
            // next draw.
            p1.draw();
            p2.draw();
            if (is_pointer_over()) {
                label_countdown = 1.0;
            }
        }
        glPopMatrix();
        draw_handle_and_label();
    }
    glPopMatrix();
    if (texture_2d) {
        glEnable(GL_TEXTURE_2D);
    }
}

namespace {

int grabber_int_attribute(const TiXmlElement& element, const char* name)
{
    // A missing attribute and text without a leading number both give 0, which means no grabbing.
    const char* text = element.Attribute(name);
    return text ? int(std::strtol(text, nullptr, 10)) : 0;
}

}  // namespace

void qel_keystone2grabber::save_sized_grabber_xml(TiXmlElement* parent, const char* tag)
{
    if (parent == nullptr) {
        return;
    }
    int width = 0;
    int height = 0;
    get_grab_size(width, height);
    TiXmlElement element(tag);
    element.SetAttribute("grabsize_x", width);
    element.SetAttribute("grabsize_y", height);
    qel_keystone2element::save_xml(&element);
    parent->InsertEndChild(element);
}

bool qel_keystone2grabber::load_sized_grabber_xml(const TiXmlElement* element, int64_t base)
{
    if (element == nullptr) {
        return false;
    }
    try {
        // Checked before anything is changed, so an element without geometry leaves the grabber as
        // it was.
        const TiXmlElement* geometry = element->FirstChildElement("Keystone2Element");
        if (geometry == nullptr) {
            return false;
        }
        const int own_kind = kind;
        qel_keystone2element::load_xml(geometry, base);
        // The file's element cannot turn the grabber into another kind.
        kind = own_kind;
        int render_width = 1;
        int render_height = 1;
        get_render_size(render_width, render_height);
        // A stored 4000 on a 1920 wide render becomes 1920, a negative value 0. The class name
        // keeps an override from running during the load.
        qel_keystone2grabber::set_grab_size(std::clamp(grabber_int_attribute(*element, "grabsize_x"), 0, render_width),
                                            std::clamp(grabber_int_attribute(*element, "grabsize_y"), 0, render_height));
        return true;
    } catch (const std::exception& error) {
        report_error(wxString::FromUTF8(error.what()));
    } catch (...) {
        report_error("cannot load keystone2 element");
    }
    return false;
}

void qel_keystone2grabber::open_page_on_press(const qel_pointer_event& event, void (qel_keystone2::*open_page)())
{
    // The base handles the event first, whatever its code; the selection is made before the page
    // opens.
    qel_keystone2element::on_pointer_event(event);
    if (event.code == qel_code_press) {
        select_object(this);
        if (qel_keystone2* keystone = current_keystone()) {
            (keystone->*open_page)();
        }
    }
}
