#include "shell/window_helpers.h"

#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_context_fence.h"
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

wxPoint get_mouse_position()
{
    wxGLCanvas* canvas = main_gl_canvas();
    if (!canvas) {
        return wxPoint(0, 0);
    }
    const wxPoint client = canvas->ScreenToClient(wxGetMousePosition());
    return wxPoint(client.x, canvas_height.load() - client.y);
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
