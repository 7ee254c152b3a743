#include "shell/virtual_camera_registration.h"

#include "shell/log.h"

#include <mutex>

long register_virtual_camera_filter(bool register_filter)
{
    static std::once_flag noted;
    std::call_once(noted, [] {
        log_string("register_virtual_camera_filter - this platform has no video input filter category; "
                   "the virtual camera is offered through shared memory only");
    });
    return 0;
}
