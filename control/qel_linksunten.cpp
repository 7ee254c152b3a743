#include <GL/glew.h>

#include "control/qel_linksunten.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "widgets/qel_button.h"

#include <algorithm>

qel_linksunten::qel_linksunten()
{
    set_label("deletion area - drop items here to delete");
}

void qel_linksunten::show_status(const std::string& text)
{
    status_line = text;
    status.set_text(text);
}

void qel_linksunten::draw()
{
    glcolor::set_color(rgba_color(0.18, 0.12, 0.12, 1.0));
    qel_widget::draw();
    if (status_line.empty()) {
        return;
    }
    // One text line's height along the bottom edge, just in front of the box.
    const float height = std::min(0.4f, y2 - y1);
    status.set_box(x1, y1, x2, y1 + height);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    draw_widget_face(status);
    glPopMatrix();
}

void linksunten_status_line::show_status(const std::string& text)
{
    if (qel_linksunten* panel = qel_linksunten::instance()) {
        panel->show_status(text);
    }
}
