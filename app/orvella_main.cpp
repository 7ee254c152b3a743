// Program entry of orvella.

#include "app/qel_app.h"
#include "platform/memory_allocator.h"

#include <cstdlib>

namespace {
// The toolkit must use X11 even in a Wayland session: the GL canvases need GLX.
struct force_x11 {
    force_x11() { setenv("GDK_BACKEND", "x11", 1); }
} const x11_backend;

// Before any thread starts: the threads share a few allocator arenas, so that what movie threads
// free is used again instead of kept in an arena of each (platform/memory_allocator.h).
struct shared_arenas {
    shared_arenas()
    {
        platform::limit_allocator_arenas(4);
        // What the GL driver frees every frame stays in the heap for the next frame.
        platform::keep_heap_top(64u << 20, 4u << 20);
    }
} const allocator_arenas;

wxAppConsole* create_application()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "orvella");
    return new qelApp;
}
wxAppInitializer application_initializer(create_application);
}  // namespace

wxIMPLEMENT_WXWIN_MAIN
