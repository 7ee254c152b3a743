#pragma once
// Registration of component classes and media filters in the file registry, in place of the
// system's class and filter registration.
//
// - The server entry of a class: the file "CLSID/<class id>" with the class's name as the value
//   "Name" of section "", and the section "InprocServer32" with the library's absolute path as value
//   "Path" and "ThreadingModel".
// - The filters of a category: the file "CLSID/<category id>" with one section
//   "Instance/<instance key>" per filter, holding its class id, friendly name, merit, version and
//   pin records.
// Class ids are texts of the form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal digits).

#include "platform/file_registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The categories filters are entered in.
constexpr const char* directshow_filter_category = "{083863F1-70DE-11D0-BD40-00A0C911CE86}";
constexpr const char* video_input_device_category = "{860BB310-5D01-11D0-BD3B-00A0C911CE86}";

struct registered_pin {
    std::string name;
    bool rendered = false;
    bool output = false;
    bool zero = false;
    bool many = false;
    std::string connects_to_filter;
    std::string connects_to_pin;
    // Major and minor type ids of each media type the pin handles.
    std::vector<std::pair<std::string, std::string>> media_types;
};

struct registered_filter {
    std::string class_id;
    std::string friendly_name;
    std::string instance_key;  // the class id when empty
    uint32_t merit = 0;
    uint32_t version = 1;
    std::vector<registered_pin> pins;
};

class class_registry {
public:
    explicit class_registry(file_registry store = file_registry::for_current_user());

    // True for a text of the class id form.
    static bool is_class_id(const std::string& text);

    bool register_server(const std::string& class_id, const std::string& name, const std::string& library_path,
                         const std::string& threading_model);
    // A class that was never registered counts as removed.
    bool unregister_server(const std::string& class_id);
    // The registered library of the class; nothing when it has no server entry.
    std::optional<std::string> server_library(const std::string& class_id) const;

    // Enters the filter in the category, replacing an entry of the same instance key.
    bool register_filter(const std::string& category, const registered_filter& filter);
    // A filter that was never entered counts as removed.
    bool unregister_filter(const std::string& category, const std::string& instance_key);
    // The filters entered in the category; entries that cannot be read are left out.
    std::vector<registered_filter> filters(const std::string& category) const;

    const std::string& error() const { return last_error; }
    // The system's error number of the last failure; 0 when a class id or name was refused.
    int error_number() const { return last_errno; }

private:
    bool refuse(const std::string& text);
    bool stored(bool done);

    file_registry store;
    std::string last_error;
    int last_errno = 0;
};

}  // namespace platform
