/*
 * Shows one button and aims it at the first element shown, which receives the events itself. The
 * panel has no command handling of its own, so the button does nothing useful until show_elements
 * has run.
 */
#include <GL/glew.h>

#include "keystone/qel_keystone2grabbercontrol_olma.h"

#include "keystone/qel_keystone2grabbercontrol_dmx.h"
#include "shell/gl_state.h"
#include "widgets/qel_button.h"

#include <wx/intl.h>

qel_keystone2grabbercontrol_olma::qel_keystone2grabbercontrol_olma()
{
    set_box(0.0f, 0.0f, 17.25f, 7.0f);
    settings_button.set_text(wxTranslations::Get() ? wxGetTranslation(wxString("Open settings dialog")).utf8_string()
                                                   : std::string("Open settings dialog"));
    settings_button.font_size = 12;
    settings_button.set_box(0.0f, 0.0f, 10.0f, 1.0f);
}

qel_keystone2grabbercontrol_olma::~qel_keystone2grabbercontrol_olma() = default;

void qel_keystone2grabbercontrol_olma::show_elements(std::vector<qel_ptr<qel_keystone2element>> elements)
{
    qel_keystone2elementcontrol::show_elements(elements);
    // Left empty when there is no usable first element, which takes the button away from the
    // element shown before.
    qel_ptr<qel_widget> first;
    if (!elements.empty() && elements.front().get()) {
        first = qel_ptr<qel_widget>(elements.front().get());
    }
    // Index 0 is the one qel_keystone2grabber_olma::on_command answers with its dialog.
    settings_button.set_listener(first, 0);
}

void qel_keystone2grabbercontrol_olma::draw()
{
    glPushMatrix();
    draw_grabber_panel_background(*this);
    glTranslatef(0.5f, y2 - 0.5f, 0.01f);
    // With the constructor's box (y2 = 7) and a button 1 high, the button lands at 5.45.
    glTranslatef(0.0f, -(settings_button.height() + 0.05f), 0.0f);
    glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
    draw_widget_face(settings_button);
    glPopMatrix();
}
