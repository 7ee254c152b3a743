#pragma once
// Who may make this server load a show file or a keystone file over OSC ("/qel/master"), and from
// where. A command is taken only from a sender whose IPv4 address is on the list "allowed_senders"
// under "/osc/master/" and only for a file inside one of the folders of the list "show_folders"
// there (symbolic links and ".." resolved). Both lists are empty at first, so no sender is
// allowed until the operator names one.

#include <cstdint>
#include <string>
#include <vector>

class osc_master_policy {
public:
    // The lists as the settings store holds them now; entries that are no dotted IPv4 address are
    // skipped.
    static osc_master_policy from_settings();

    bool sender_allowed(uint32_t address) const;
    // The file's full path with links resolved when the file exists inside one of the show
    // folders; empty otherwise.
    std::string file_in_show_folders(const std::string& file) const;

    std::vector<uint32_t> allowed_senders;
    std::vector<std::string> show_folders;
};
