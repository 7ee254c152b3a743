#pragma once
// Effect packs fetched from a pack server: the list "/fxpack.txt" names the packs, each fetched as
// "/" + its name and written into the effects folder. Packs are shader code that the program runs,
// so what comes from the network is held to a few rules:
// - only names of the form [A-Za-z0-9_-]+.fxpack are fetched; anything else in the list is
//   refused and never requested;
// - a name may be followed in the list by its length in bytes (a word of digits); a pack that then
//   arrives with another length, or larger than max_pack_bytes, or cut short, is refused;
// - a pack is written to a temporary file in the effects folder and renamed to its name only when
//   it arrived whole, so a failed or cancelled download leaves nothing behind;
// - one download writes at most total_limit bytes (256 MiB), and never leaves less than reserve
//   (256 MiB) free on the effects folder's disk: a pack that would is refused, and once there is no
//   room left the download ends;
// - the server is asked over HTTPS first; only a server that does not speak it at all is asked
//   over plain HTTP (a server given with "https://" never is). Redirects are not followed.
// The transfer itself sits behind shader_pack_transport, so that tests can serve packs of their
// own. Any thread; the dialog runs it on a thread of its own while the GUI goes on.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct shader_pack_entry {
    std::string name;
    int64_t length = -1;   // the listed length; -1 when the list gives none
    bool acceptable = false;
};

// The words of the list, whitespace apart; a word of digits after a name is that name's length.
// At most max_list_entries entries are taken.
std::vector<shader_pack_entry> parse_shader_pack_list(const std::string& text);
bool is_acceptable_pack_name(const std::string& name);

struct shader_fetch_result {
    bool connected = false;   // the server answered at all (an HTTP status, or a TLS handshake)
    long status = 0;          // the HTTP status
    bool complete = false;    // the body arrived whole (as long as the server said it is)
    bool too_large = false;   // the body went past the limit and the transfer stopped
    bool cancelled = false;
    std::string error;        // what went wrong, for the log
};

class shader_pack_transport {
public:
    virtual ~shader_pack_transport() = default;
    // GETs the URL and hands the body to sink in pieces (sink false stops the transfer), stopping
    // past max_bytes. progress is called now and then during the transfer; returning false
    // cancels it.
    virtual shader_fetch_result fetch(const std::string& url, int64_t max_bytes,
                                      const std::function<bool(const char*, size_t)>& sink,
                                      const std::function<bool()>& progress) = 0;
};

// libcurl, HTTP and HTTPS only, with time limits.
class curl_shader_transport : public shader_pack_transport {
public:
    // Makes libcurl ready; its start is not for two threads at once, so a program calls this on
    // one thread before transfers run on others (fetch calls it too).
    static void start();
    shader_fetch_result fetch(const std::string& url, int64_t max_bytes,
                              const std::function<bool(const char*, size_t)>& sink,
                              const std::function<bool()>& progress) override;
};

class shader_pack_downloader {
public:
    static constexpr int64_t max_list_bytes = 256 * 1024;
    static constexpr int64_t max_pack_bytes = 64LL * 1024 * 1024;
    static constexpr size_t max_list_entries = 1000;
    static constexpr int64_t default_total_limit = 256LL * 1024 * 1024;
    static constexpr int64_t default_reserve = 256LL * 1024 * 1024;

    shader_pack_downloader(shader_pack_transport& transport, std::string effects_folder);

    // The bytes free for this user on the disk of a folder; -1 when it cannot be told (then no
    // pack is fetched).
    static int64_t disk_free_bytes(const std::string& folder);
    // How the free space is asked for (tests give their own).
    std::function<int64_t(const std::string&)> free_space = disk_free_bytes;
    // The bytes one download may write, and those it leaves free on the disk.
    int64_t total_limit = default_total_limit;
    int64_t reserve = default_reserve;
    // Bytes of packs written so far.
    int64_t written_bytes() const { return written_total; }
    // Whether the total or the disk has no room for another pack: the download ends.
    bool out_of_room() const { return no_room; }
    // Removes temporary files a download that was stopped hard (the program killed) left in the
    // folder; returns how many.
    int remove_left_over_temporaries() const;

    // Fetches "/fxpack.txt" from the server (a host with an optional port, or a URL of http or
    // https). False with error set when it could not be fetched.
    bool fetch_list(const std::string& server, std::string& list_text, std::string& error);
    // Fetches one listed pack into the effects folder; false (nothing written) with error set.
    bool fetch_pack(const shader_pack_entry& entry, std::string& error);

    // Called during transfers; returning false cancels the transfer under way.
    std::function<bool()> progress;
    // The base URL the list came from ("https://host:port").
    const std::string& base_url() const { return base; }

private:
    // The bytes the next pack may have, or 0 with error set (and no_room) when there are none.
    int64_t room_for_next_pack(std::string& error);

    shader_pack_transport& transport;
    std::string folder;
    std::string base;
    int64_t written_total = 0;
    bool no_room = false;
};
