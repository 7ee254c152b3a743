/*
 * Decides whether a load command is accepted, by sender address and by file location.
 * from_settings copies both lists into a policy object, so later changes to the settings do not
 * reach an existing policy. File and folder are both resolved to real paths before they are
 * compared, so links and ".." cannot disguise where a file lies.
 */
#include "control/osc_master_policy.h"

#include "control/osc_host_resolver.h"
#include "shell/qel_config.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string real_path(const std::string& path)
{
    if (path.empty()) {
        return std::string();
    }
    // realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

osc_master_policy osc_master_policy::from_settings()
{
    osc_master_policy policy;
    singleton_ref<qel_config> config;
    for (const wxString& entry : config->get_string_array("/osc/master/", "allowed_senders")) {
        uint32_t address = 0;
        if (osc_host_resolver::parse_dotted(entry.utf8_string(), address)) {
            policy.allowed_senders.push_back(address);
        }
    }
    for (const wxString& entry : config->get_string_array("/osc/master/", "show_folders")) {
        if (!entry.empty()) {
            policy.show_folders.push_back(entry.utf8_string());
        }
    }
    return policy;
}

bool osc_master_policy::sender_allowed(uint32_t address) const
{
    return std::find(allowed_senders.begin(), allowed_senders.end(), address) != allowed_senders.end();
}

std::string osc_master_policy::file_in_show_folders(const std::string& file) const
{
    const std::string target = real_path(file);
    if (target.empty()) {
        return std::string();
    }
    for (const std::string& folder : show_folders) {
        std::string root = real_path(folder);
        if (root.empty()) {
            continue;
        }
        // The closing slash makes the prefix end at a folder boundary: "/shows/" does not match
        // "/shows2/a.xml".
        if (root.back() != '/') {
            root += '/';
        }
        if (target.size() > root.size() && target.compare(0, root.size(), root) == 0) {
            return target;
        }
    }
    return std::string();
}
