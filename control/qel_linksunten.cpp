#include <GL/glew.h>

#include "control/qel_linksunten.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"

qel_linksunten::qel_linksunten()
{
    set_label("deletion area - drop items here to delete");
}

void qel_linksunten::draw()
{
    glcolor::set_color(rgba_color(0.18, 0.12, 0.12, 1.0));
    qel_widget::draw();
}
