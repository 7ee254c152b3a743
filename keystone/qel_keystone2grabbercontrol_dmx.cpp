/*
 * Draws the DMX page and passes its button events on to the selected grabber. Both buttons exist
 * all the time, but the grabber's send type decides which one is drawn. No pointer to the grabber
 * is kept: on_command and draw each look it up again, so a changed selection takes effect at once.
 * The background function here also serves the other two grabber panels.
 */
#include <GL/glew.h>

#include "keystone/qel_keystone2grabbercontrol_dmx.h"

#include "keystone/qel_keystone2grabber_dmx.h"
#include "shell/gl_state.h"
#include "widgets/qel_button.h"

#include <wx/intl.h>

namespace {

std::string panel_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

}  // namespace

// The shift of 0.01 towards the viewer lifts the outline off the filled box and stays in force on
// return. Callers must therefore wrap the call in glPushMatrix and glPopMatrix, and what they draw
// next lies above the box.
void draw_grabber_panel_background(qel_widget& panel)
{
    glcolor::set_color(rgba_color(0.25, 0.25, 0.25, 1.0));
    glRectf(panel.x1, panel.y1, panel.x2, panel.y2);
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(rgba_color(0.75, 0.75, 0.75, 1.0));
    panel.draw_box_outline();
}

qel_keystone2grabbercontrol_dmx::qel_keystone2grabbercontrol_dmx()
    : patch_button(panel_text("Patch files (*.qeldmxpatch)|*.qeldmxpatch"))
{
    set_box(0.0f, 0.0f, 17.25f, 6.0f);
    fixture_button.set_text(panel_text("Define Fixture"));
    fixture_button.font_size = 8;
    fixture_button.set_box(0.0f, 0.0f, 7.0f, 1.0f);
    patch_button.set_text(panel_text("Set Patchfile"));
    patch_button.font_size = 8;
    patch_button.set_box(0.0f, 0.0f, 7.0f, 1.0f);
    // The listener is a counted pointer to the panel itself, so it is made only when the panel
    // already has a strong reference. With a count of 0 the buttons get no listener here.
    if (get_strong_count() > 0) {
        const qel_ptr<qel_widget> self(this);
        fixture_button.set_listener(self, fixture_index);
        patch_button.set_listener(self, patch_index);
    }
}

qel_keystone2grabbercontrol_dmx::~qel_keystone2grabbercontrol_dmx() = default;

qel_keystone2grabber_dmx* qel_keystone2grabbercontrol_dmx::get_single_dmx_grabber()
{
    if (current.size() != 1) {
        return nullptr;
    }
    // The cast gives null for an element of another kind and for an empty pointer alike, so
    // callers need only one test.
    return dynamic_cast<qel_keystone2grabber_dmx*>(current.front().get());
}

void qel_keystone2grabbercontrol_dmx::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    qel_keystone2grabber_dmx* grabber = get_single_dmx_grabber();
    if (grabber == nullptr) {
        return;
    }
    const int i = int(index);
    const int c = int(code);
    if (i == fixture_index && c == qel_code_release) {
        grabber->edit_fixture();
    } else if (i == patch_index && c == 9) {
        // The event does not carry the file name; it is read from the button's text.
        grabber->patch_readfile(patch_button.get_text());
    }
}

void qel_keystone2grabbercontrol_dmx::draw()
{
    glPushMatrix();
    draw_grabber_panel_background(*this);
    if (qel_keystone2grabber_dmx* grabber = get_single_dmx_grabber()) {
        glPushMatrix();
        qel_textbutton& shown = grabber->send_type == qel_keystone2grabber_dmx::send_artnet
                                    ? static_cast<qel_textbutton&>(patch_button)
                                    : fixture_button;
        // With the constructor's box (y2 = 6) and a button 1 high this gives 4.5, so the button
        // ends half a unit below the top edge.
        glTranslatef(0.5f, y2 - 0.5f - shown.height(), 0.01f);
        glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
        draw_widget_face(shown);
        glPopMatrix();
        // A matrix level of its own places the colour matrix from the panel's lower left corner,
        // not relative to the button.
        glPushMatrix();
        glTranslatef(0.5f, 0.25f, 0.01f);
        glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
        grabber->colour_matrix.draw();
        glPopMatrix();
    }
    glPopMatrix();
}
