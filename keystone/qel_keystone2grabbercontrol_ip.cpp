/*
 * Lays out two buttons and aims them at the first element shown, so their events go straight to
 * that element and not through this panel. Each call of show_elements aims both again, and drawing
 * does not depend on the selection.
 */
#include <GL/glew.h>

#include "keystone/qel_keystone2grabbercontrol_ip.h"

#include "keystone/qel_keystone2grabbercontrol_dmx.h"
#include "shell/gl_state.h"
#include "widgets/qel_button.h"

#include <wx/intl.h>

namespace {

std::string network_panel_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

}  // namespace

qel_keystone2grabbercontrol_ip::qel_keystone2grabbercontrol_ip()
{
    set_box(0.0f, 0.0f, 17.25f, 5.0f);
    sdp_button.set_text(network_panel_text("Make SDP file"));
    sdp_button.set_label(network_panel_text("Create SDP file, copy to connected system, open with VLC"));
    settings_button.set_text(network_panel_text("Open settings dialog"));
    for (qel_textbutton* button : {&sdp_button, &settings_button}) {
        button->font_size = 12;
        button->set_box(0.0f, 0.0f, 10.0f, 1.0f);
    }
}

qel_keystone2grabbercontrol_ip::~qel_keystone2grabbercontrol_ip() = default;

void qel_keystone2grabbercontrol_ip::show_elements(std::vector<qel_ptr<qel_keystone2element>> elements)
{
    // The list is copied, not moved, because it is read again below.
    qel_keystone2elementcontrol::show_elements(elements);
    // Stays empty for an empty list or an empty first entry; setting it below then detaches the
    // buttons from the former element.
    qel_ptr<qel_widget> first;
    if (!elements.empty() && elements.front().get()) {
        first = qel_ptr<qel_widget>(elements.front().get());
    }
    // These indexes must match the ones qel_keystone2grabber_ipsink::on_command tests: 0 saves the
    // SDP file, 1 opens the dialog.
    sdp_button.set_listener(first, 0);
    settings_button.set_listener(first, 1);
}

void qel_keystone2grabbercontrol_ip::draw()
{
    glPushMatrix();
    draw_grabber_panel_background(*this);
    glTranslatef(0.5f, y2 - 0.5f, 0.01f);
    for (qel_textbutton* button : {&sdp_button, &settings_button}) {
        // The shifts add up, as the matrix is not restored between buttons. From y2 = 5 the first
        // button lands at 3.45 and the second at 2.40.
        glTranslatef(0.0f, -(button->height() + 0.05f), 0.0f);
        glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
        draw_widget_face(*button);
    }
    glPopMatrix();
}
