/*
 * Shows one place of the preload grid in one of three states: the open settings view, the waiting
 * clip or the empty button. The button, the clip and "Close Preview" report to the place as 0, 1
 * and 2, and on_command turns their releases into settings_open, which draw checks before it looks
 * at the media.
 */
#include "show/qel_preloadspacebase.h"

#include "shell/gl_state.h"

#include <GL/glew.h>
#include <wx/intl.h>

qel_preloadspacebase::qel_preloadspacebase(int number) : preload(number)
{
    if (get_strong_count() > 0) {
        const qel_ptr<qel_widget> self(this);
        place_button.set_listener(self, 0);
        preload.set_listener(self, 1);
        place_button.set_drop_delegate(qel_ptr<qel_widget>(&preload));
        place_button.set_parent(qel_ptr<qel_widget>(&preload));
        preload.close_preview_button.set_listener(self, 2);
    }
    place_button.set_text(_("Preload place - drop file here").utf8_string());
    preload.close_preview_button.set_box(0.0f, 0.0f, 2.0f, 0.25f);
    preload.close_preview_button.set_text(_("Close Preview").utf8_string());
}

void qel_preloadspacebase::on_command(float index, float, float, float code)
{
    if (static_cast<int>(code) != qel_code_release) {
        return;
    }
    const int i = static_cast<int>(index);
    if (i == 0 || i == 1) {
        settings_open = true;
        preload.open_settings();
    } else if (i == 2) {
        settings_open = false;
        preload.close_settings();
    }
}

void qel_preloadspacebase::draw()
{
    if (settings_open) {
        preload.draw_settings();
    } else if (preload.get_media()) {
        preload.draw_in_place();
        // Without the depth test the picture just drawn cannot hide the outline; it is switched on
        // again for the drawing that follows.
        glDisable(GL_DEPTH_TEST);
        glColor4f(0.55f, 0.55f, 0.55f, 1.0f);
        place_button.draw_box_outline();
        glEnable(GL_DEPTH_TEST);
    } else {
        // Every empty place black, whatever colour the drawing before it left current.
        glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 1.0));
        draw_widget_face(place_button);
    }
}
