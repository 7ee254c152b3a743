#pragma once
namespace platform {
// Switches the X server's screen saver off for as long as the server runs or until someone
// switches it on again. Returns false when there is no X display.
bool disable_screensaver();
}
