#include "shell/window_helpers.h"

#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/qel_config.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/glcanvas.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace {

wxWindow* main_frame()
{
    if (wxGLCanvas* canvas = main_gl_canvas()) {
        if (wxWindow* top = wxGetTopLevelParent(canvas)) {
            return top;
        }
    }
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

}  // namespace

namespace {
// The last pointer position seen on the main canvas, and which canvas that was.
const wxGLCanvas* pointer_canvas = nullptr;
wxPoint pointer_on_canvas;
}  // namespace

void note_pointer_position(int x, int y)
{
    pointer_canvas = main_gl_canvas();
    pointer_on_canvas = wxPoint(x, y);
}

wxPoint get_mouse_position()
{
    wxGLCanvas* canvas = main_gl_canvas();
    if (!canvas) {
        return wxPoint(0, 0);
    }
    if (pointer_canvas != canvas) {
        // Nothing seen on this canvas yet: ask once.
        note_pointer_position(0, 0);
        pointer_on_canvas = canvas->ScreenToClient(wxGetMousePosition());
    }
    return wxPoint(pointer_on_canvas.x, canvas_height.load() - pointer_on_canvas.y);
}

wxPoint get_dialog_position(const wxString& name)
{
    if (is_control_down()) {
        if (wxWindow* frame = main_frame()) {
            return frame->GetPosition();
        }
    }
    singleton_ref<qel_config> config;
    const wxString path = "/dialog" + name + "/";
    return wxPoint(config->get_int(path, "posx", 50), config->get_int(path, "posy", 50));
}

void store_dialog_position(qel_config& config, const wxString& name, const wxPoint& position)
{
    const wxString path = "/dialog" + name + "/";
    config.set_int(path, "posx", position.x);
    config.set_int(path, "posy", position.y);
}

wxDialog* find_focused_modal_dialog()
{
    wxWindow* window = wxWindow::FindFocus();
    while (window && !window->IsTopLevel()) {
        window = window->GetParent();
    }
    // A plain dynamic_cast: the toolkit's cast macro first casts statically, which is undefined for
    // windows that are not dialogs.
    wxDialog* dialog = dynamic_cast<wxDialog*>(window);
    return dialog && dialog->IsModal() ? dialog : nullptr;
}
