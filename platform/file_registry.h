#pragma once
// A small registry of named text values kept in files, standing in for the system registry.
//
// The user's store is "$XDG_CONFIG_HOME/orvella/registry" ("~/.config/orvella/registry" when the
// variable is unset); the machine-wide store is "orvella/registry" in the first folder of
// $XDG_CONFIG_DIRS ("/etc/xdg" when unset). Reads look in the user's store first and fall back to
// the machine's; writes go to the user's store only.
//
// A registry file is named by a relative path such as "CLSID/{...}" or "Software/Maker/Program".
// It holds sections of "name=value" lines: the section "" first, without a header, then each
// other section after its "[section]" line. Every write replaces the whole file through a
// temporary file that is synced and renamed into place, under an exclusive lock on
// "<store>/.lock", so writers in several processes never lose each other's values and readers
// never see half a file.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class file_registry {
public:
    using values = std::vector<std::pair<std::string, std::string>>;

    // The stores named by the environment of this process.
    static file_registry for_current_user();
    // Stores in the given folders; an empty machine folder means no machine-wide store.
    file_registry(std::string user_folder, std::string machine_folder);

    const std::string& user_folder() const { return user_root; }
    const std::string& machine_folder() const { return machine_root; }

    // The value, from the user's store or else the machine's; nothing when neither has it or the
    // names are unusable.
    std::optional<std::string> get(const std::string& file, const std::string& section, const std::string& name) const;
    // A whole number value (decimal, or hexadecimal after "0x"); nothing when the value is
    // missing or not wholly such a number.
    std::optional<long long> get_number(const std::string& file, const std::string& section, const std::string& name) const;

    // The number a value text holds wholly (decimal, or hexadecimal after "0x").
    static std::optional<long long> parse_number(const std::string& text);

    bool set(const std::string& file, const std::string& section, const std::string& name, const std::string& value);
    // Replaces the section's values by the given ones.
    bool set_section(const std::string& file, const std::string& section, const values& contents);
    // The section's values, from the user's store or else the machine's.
    std::optional<values> get_section(const std::string& file, const std::string& section) const;
    // Names of the sections of both stores (the user's first), without repeats.
    std::vector<std::string> sections(const std::string& file) const;

    // Removing what is not there succeeds. A file left without values is removed.
    bool remove_section(const std::string& file, const std::string& section);
    bool remove_file(const std::string& file);

    // Why the last failing call failed, and the system's error number for it (0 when the call was
    // refused before reaching the system, e.g. for an unusable name).
    const std::string& error() const { return last_error; }
    int error_number() const { return last_errno; }

private:
    struct section_record {
        std::string name;
        values contents;
    };
    using file_contents = std::vector<section_record>;

    bool usable_file_name(const std::string& file);
    bool usable_section_name(const std::string& section);
    bool usable_value(const std::string& name, const std::string& value);
    static bool read_file(const std::string& path, file_contents& contents);
    // The file as each store holds it, the user's first; none for an unusable name.
    std::vector<file_contents> read_stores(const std::string& file) const;
    // Reads the user's file, lets change edit it and writes it back, all under the store's lock.
    template <typename Change>
    bool update(const std::string& file, Change change);
    bool write_file(const std::string& path, const file_contents& contents);
    bool fail(const std::string& text, int number);

    std::string user_root;
    std::string machine_root;
    std::string last_error;
    int last_errno = 0;
};

}  // namespace platform
