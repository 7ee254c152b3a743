#include "tests/support/wx_gui.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>

namespace {
bool started = false;
bool attempted = false;
}  // namespace

bool start_wx_gui(const char* program_name, wxApp* application)
{
    if (attempted) {
        delete application;
        return started;
    }
    attempted = true;
    if (!std::getenv("DISPLAY")) {
        delete application;
        return false;
    }
    setenv("GDK_BACKEND", "x11", 1);
    static int argc = 1;
    static char name[256];
    std::snprintf(name, sizeof(name), "%s", program_name);
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(application ? application : new wxApp);
    started = wxEntryStart(argc, argv);
    return started;
}

void stop_wx_gui()
{
    if (started) {
        wxEntryCleanup();
        started = false;
    }
}

void settle_wx_gui(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        wxYield();
        wxMilliSleep(10);
    }
}
