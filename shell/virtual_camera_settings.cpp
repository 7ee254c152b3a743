/*
 * Numbers are kept as decimal text in the per-user registry. read and write split a path with the
 * same helper, so a value written under a path is found again under it. Each call opens its own
 * registry object and keeps nothing between calls.
 */
#include "shell/virtual_camera_settings.h"

#include "platform/file_registry.h"

#include <cstdint>
#include <string>

namespace {

constexpr const char* settings_file = "Software/Tessavane/QELBase";

// "/media/virtual/width" is the value "width" of the section "media/virtual".
void split_path(const char* path, std::string& section, std::string& name)
{
    // A null path becomes an empty section and name, and a path without an inner slash has an
    // empty section.
    std::string text = path ? path : "";
    while (!text.empty() && text.front() == '/') {
        text.erase(0, 1);
    }
    const size_t slash = text.rfind('/');
    section = slash == std::string::npos ? std::string() : text.substr(0, slash);
    name = slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

long qel_virtual_camera_settings::read(const char* path, long default_value, bool record_defaults)
{
    std::string section;
    std::string name;
    split_path(path, section, name);
    platform::file_registry registry = platform::file_registry::for_current_user();
    const auto text = registry.get(settings_file, section, name);
    if (!text) {
        // Only a missing value is recorded; the default is returned even if storing it fails.
        if (record_defaults) {
            registry.set(settings_file, section, name, std::to_string(default_value));
        }
        return default_value;
    }
    const auto number = platform::file_registry::parse_number(*text);
    // Unusable text, such as a number beyond 32 bits, yields the default but stays stored as it
    // is, even with record_defaults.
    if (!number || *number < INT32_MIN || *number > INT32_MAX) {
        return default_value;
    }
    return static_cast<long>(*number);
}

bool qel_virtual_camera_settings::write(const char* path, long value)
{
    std::string section;
    std::string name;
    split_path(path, section, name);
    platform::file_registry registry = platform::file_registry::for_current_user();
    return registry.set(settings_file, section, name, std::to_string(value));
}
