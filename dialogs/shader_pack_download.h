#pragma once
// Effect packs fetched from a pack server: the list "/fxpack.txt" names the packs, each fetched as
// "/" + its name and written into the effects folder. Packs are shader code that the program runs,
// so what comes from the network is held to a few rules:
// - only names of the form [A-Za-z0-9_-]+.fxpack are fetched; anything else in the list is
//   refused and never requested;
// - a name may be followed in the list by its length in bytes (a word of digits); a pack that then
//   arrives with another length, or larger than max_pack_bytes, or cut short, is refused;
// - a pack is written to a temporary file in the effects folder and renamed to its name only when
//   it arrived whole, so a failed download leaves nothing behind;
// - the server is asked over HTTPS first; only a server that does not speak it at all is asked
//   over plain HTTP (a server given with "https://" never is). Redirects are not followed.
// The transfer itself sits behind shader_pack_transport, so that tests can serve packs of their
// own. Any thread; the dialog runs it on the GUI thread and keeps the GUI alive through pump.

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
    shader_fetch_result fetch(const std::string& url, int64_t max_bytes,
                              const std::function<bool(const char*, size_t)>& sink,
                              const std::function<bool()>& progress) override;
};

class shader_pack_downloader {
public:
    static constexpr int64_t max_list_bytes = 256 * 1024;
    static constexpr int64_t max_pack_bytes = 64LL * 1024 * 1024;
    static constexpr size_t max_list_entries = 1000;

    shader_pack_downloader(shader_pack_transport& transport, std::string effects_folder);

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
    shader_pack_transport& transport;
    std::string folder;
    std::string base;
};
