// Program entry of orvella.

#include "app/qel_app.h"

#include <cstdlib>

namespace {
// The toolkit must use X11 even in a Wayland session: the GL canvases need GLX.
struct force_x11 {
    force_x11() { setenv("GDK_BACKEND", "x11", 1); }
} const x11_backend;

wxAppConsole* create_application()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "orvella");
    return new qelApp;
}
wxAppInitializer application_initializer(create_application);
}  // namespace

wxIMPLEMENT_WXWIN_MAIN
