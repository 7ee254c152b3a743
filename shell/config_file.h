#pragma once
// The configuration file as other programs see it: read one setting from the file as it stands on
// disk, or change one setting in it without rewriting the rest from an old copy. The settings
// store (qel_config) takes the same lock while it writes the file, so a change made here between
// two saves of a running orvella is never lost to a half-finished save.
//
// Settings are addressed as in qel_config: a path of nested elements below "Configuration0"
// (segments between "/", empty ones skipped) and a key, the attribute.

#include <string>
#include <vector>

// The file's root element and the element that holds every setting path.
constexpr const char* config_root_element = "VantorellConfiguration20";
constexpr const char* config_settings_element = "Configuration0";

// The segments of a setting path: the pieces between "/", empty ones dropped.
std::vector<std::string> config_path_segments(const std::string& path);

// Serialises the writers of one configuration file, across processes: an exclusive advisory lock
// on the folder that holds it (a lock on the file itself would be lost with each rename).
class config_file_lock {
public:
    // Waits for the lock; held() tells whether it was taken (a missing folder cannot be locked).
    explicit config_file_lock(const std::string& config_file);
    ~config_file_lock();
    config_file_lock(const config_file_lock&) = delete;
    config_file_lock& operator=(const config_file_lock&) = delete;

    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

// The setting's text as the file holds it now; false when the file, the element or the attribute
// is missing or the file cannot be parsed. Nothing is written.
bool read_config_file_setting(const std::string& config_file, const std::string& path, const std::string& key,
                              std::string* value);

// Under config_file_lock: reads the file as it is now, sets the one attribute (creating the file's
// skeleton and the path's elements when missing) and writes the file atomically. A file that
// exists but cannot be parsed is left alone. False with a reason in `error` when nothing changed.
bool update_config_file_setting(const std::string& config_file, const std::string& path, const std::string& key,
                                const std::string& value, std::string* error);
