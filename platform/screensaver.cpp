/*
 * Opens the default X display just long enough to set the screen-saver time-out to 0, which
 * disables it.
 */
#include "platform/screensaver.h"

#include <X11/Xlib.h>

namespace platform {

bool disable_screensaver()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    XSetScreenSaver(display, 0, 0, DontPreferBlanking, DefaultExposures);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

}  // namespace platform
