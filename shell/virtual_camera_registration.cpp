/*
 * One function both enters and removes the camera entry: it describes a filter with a single
 * output pin and passes it to the registry, or asks for the removal by name. Both branches report
 * through the same flag, so failures are logged and returned in one place.
 */
#include "shell/virtual_camera_registration.h"

#include "shell/log.h"
#include "shell/virtual_camera_block.h"

#include "platform/class_registry.h"

namespace {

constexpr const char* filter_name = "Vantorell_01";
constexpr uint32_t merit_do_not_use = 0x00200000;
constexpr const char* null_class_id = "{00000000-0000-0000-0000-000000000000}";
constexpr const char* video_media_type = "{73646976-0000-0010-8000-00AA00389B71}";
// The cast through int32_t makes the code negative (-2147467259) even where long has 64 bits;
// without it the value would be positive 2147500037.
constexpr long registration_failed = static_cast<long>(static_cast<int32_t>(0x80004005u));

}  // namespace

long register_virtual_camera_filter(bool register_filter)
{
    platform::class_registry registry;
    bool done = false;
    if (register_filter) {
        platform::registered_pin output;
        output.name = "Output";
        output.output = true;
        output.connects_to_filter = null_class_id;
        output.media_types = {{video_media_type, null_class_id}};
        platform::registered_filter filter;
        filter.class_id = virtual_camera_class_id;
        filter.friendly_name = filter_name;
        // Removal below looks the entry up by this same name, so the two must stay equal or a
        // registered camera could not be removed.
        filter.instance_key = filter_name;
        filter.merit = merit_do_not_use;
        filter.version = 1;
        filter.pins = {output};
        done = registry.register_filter(platform::video_input_device_category, filter);
    } else {
        done = registry.unregister_filter(platform::video_input_device_category, filter_name);
    }
    if (!done) {
        log_printf("register_virtual_camera_filter - cannot %s the virtual camera: %s",
                   register_filter ? "enter" : "remove", registry.error().c_str());
        return registration_failed;
    }
    return 0;
}
