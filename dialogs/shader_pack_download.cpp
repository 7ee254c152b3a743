/*
 * Turns a server's text list into checked entries and stores each accepted pack in the effects
 * folder. fetch_list has to succeed first, because it settles base, the URL that fetch_pack builds
 * on; parse_shader_pack_list makes the list text into the entries that fetch_pack takes. Both
 * fetches go through the transport, which hands body pieces to a lambda: one appends to a string,
 * the other writes to a file descriptor. written_total and no_room carry over from pack to pack,
 * so one downloader object stands for one download.
 */
#include "dialogs/shader_pack_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// At most 18 digits keep the value below 10^18, inside int64_t, so the std::stoll in
// parse_shader_pack_list cannot go out of range. A word of 19 digits is taken as a name instead
// and marked unacceptable.
bool pack_length_word(const std::string& word)
{
    if (word.empty() || word.size() > 18) {
        return false;
    }
    for (char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// State of one transfer, filled by the two libcurl callbacks and read by fetch once the transfer
// has ended. The pointers refer to fetch's own arguments, so it must not outlive that call.
struct curl_transfer {
    const std::function<bool(const char*, size_t)>* sink = nullptr;
    const std::function<bool()>* progress = nullptr;
    int64_t max_bytes = 0;
    int64_t received = 0;
    bool too_large = false;
    bool cancelled = false;
};

// libcurl ends the transfer when the return value differs from the bytes offered, so 0 stops it
// both past the limit and when the sink refuses; too_large tells the two apart.
size_t on_pack_body(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<curl_transfer*>(user);
    const size_t bytes = size * count;
    // Tested before the sink sees the piece: with a limit of 1000 and 900 received, a piece of 200
    // is dropped whole. Counting here holds the limit even when the server announces no size.
    if (transfer->received + static_cast<int64_t>(bytes) > transfer->max_bytes) {
        transfer->too_large = true;
        return 0;
    }
    transfer->received += static_cast<int64_t>(bytes);
    return (*transfer->sink)(data, bytes) ? bytes : 0;
}

// A nonzero return makes libcurl abort; cancelled lets fetch tell this from a network failure.
// With an empty progress function the transfer simply goes on.
int on_pack_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<curl_transfer*>(user);
    if (*transfer->progress && !(*transfer->progress)()) {
        transfer->cancelled = true;
        return 1;
    }
    return 0;
}

void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "host", "host:port", or a URL of http or https, without a trailing "/".
std::vector<std::string> pack_server_urls(std::string server)
{
    // The callers append "/" and a name, so slashes and blanks at the end go first, in any mix: "
    // host:8080/ " comes out as "host:8080".
    while (!server.empty() && (server.back() == '/' || server.back() == ' ')) {
        server.pop_back();
    }
    while (!server.empty() && server.front() == ' ') {
        server.erase(server.begin());
    }
    if (server.empty()) {
        return {};
    }
    if (server.rfind("https://", 0) == 0 || server.rfind("http://", 0) == 0) {
        return {server};
    }
    if (server.find("://") != std::string::npos) {
        return {};
    }
    return {"https://" + server, "http://" + server};
}

}  // namespace

// With neither '/' nor '.' allowed before the extension, the name cannot lead out of the effects
// folder when fetch_pack appends it to the path: "../a.fxpack" fails at its first character.
// ".fxpack" alone is too short.
bool is_acceptable_pack_name(const std::string& name)
{
    static const std::string extension = ".fxpack";
    if (name.size() <= extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    for (size_t i = 0; i < name.size() - extension.size(); ++i) {
        const char c = name[i];
        const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!fits) {
            return false;
        }
    }
    return true;
}

// "a.fxpack 1200 b.fxpack" gives a.fxpack with 1200 and b.fxpack with -1. A number with no name
// before it, or a second number after a length, becomes an entry of its own that is not
// acceptable.
std::vector<shader_pack_entry> parse_shader_pack_list(const std::string& text)
{
    std::vector<shader_pack_entry> entries;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (pack_length_word(word) && !entries.empty() && entries.back().length < 0) {
            entries.back().length = std::stoll(word);
            continue;
        }
        // Tested after the length branch, so the last entry taken can still receive its length.
        if (entries.size() == shader_pack_downloader::max_list_entries) {
            break;
        }
        entries.push_back({word, -1, is_acceptable_pack_name(word)});
    }
    return entries;
}

void curl_shader_transport::start()
{
    init_curl_once();
}

// The sink gets the body whatever the HTTP status is, the text of a 404 page included, so callers
// must check complete and status before they use what they collected.
shader_fetch_result curl_shader_transport::fetch(const std::string& url, int64_t max_bytes,
                                                 const std::function<bool(const char*, size_t)>& sink,
                                                 const std::function<bool()>& progress)
{
    init_curl_once();
    shader_fetch_result result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "the HTTP client could not start";
        return result;
    }
    curl_transfer transfer;
    transfer.sink = &sink;
    transfer.progress = &progress;
    transfer.max_bytes = max_bytes;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which does not go well with transfers on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // A server that stalls below 100 bytes a second for 20 s is given up.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 100L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 20L);
    // Refuses early when the announced size is above the limit. libcurl reads 0 as no limit;
    // on_pack_body still stops the first byte then.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_pack_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // The progress callback is called only while NOPROGRESS is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_pack_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "orvella");
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // A certificate that does not verify is an answer too: never a reason to fall back to HTTP.
    result.connected = result.status != 0 || code == CURLE_PEER_FAILED_VERIFICATION;
    result.too_large = transfer.too_large || code == CURLE_FILESIZE_EXCEEDED;
    result.cancelled = transfer.cancelled;
    result.complete = code == CURLE_OK;
    if (code != CURLE_OK) {
        result.error = message[0] ? message : curl_easy_strerror(code);
    } else if (result.status != 200) {
        result.error = "the server answered " + std::to_string(result.status);
    }
    curl_easy_cleanup(curl);
    return result;
}

shader_pack_downloader::shader_pack_downloader(shader_pack_transport& transport, std::string effects_folder)
    : transport(transport), folder(std::move(effects_folder))
{
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
}

bool shader_pack_downloader::fetch_list(const std::string& server, std::string& list_text, std::string& error)
{
    const std::vector<std::string> bases = pack_server_urls(server);
    if (bases.empty()) {
        error = "no server given (a host name, or a URL of http or https)";
        return false;
    }
    // A candidate that answered, even with an error status, ends the loop, and base is set only by
    // a list that arrived whole with status 200.
    for (const std::string& candidate : bases) {
        list_text.clear();
        const shader_fetch_result result = transport.fetch(
            candidate + "/fxpack.txt", max_list_bytes,
            [&list_text](const char* data, size_t bytes) {
                list_text.append(data, bytes);
                return true;
            },
            progress);
        if (result.complete && result.status == 200) {
            base = candidate;
            return true;
        }
        error = result.too_large ? "the list is larger than " + std::to_string(max_list_bytes) + " bytes" : result.error;
        // Plain HTTP only for a server that did not answer HTTPS at all.
        if (result.connected || result.cancelled || result.too_large) {
            break;
        }
    }
    list_text.clear();
    return false;
}

// f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
int64_t shader_pack_downloader::disk_free_bytes(const std::string& folder)
{
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) {
        return -1;
    }
    return static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
}

// Matches names of 16 characters. No acceptable pack name fits: at that length ".fxpack" would
// start where the prefix has its last '_'. Run it before fetching, as the temporary file of a
// running fetch_pack matches as well.
int shader_pack_downloader::remove_left_over_temporaries() const
{
    static const std::string prefix = "_download_";
    int removed = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return 0;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // mkstemp's names: the prefix and six characters.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            ::unlink((folder + "/" + name).c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

// The smaller of what the total limit and the disk allow. With 200 MiB written of 256 and 300 MiB
// free with 256 kept, 56 and 44 MiB are left, so the next pack may have 44. no_room is never
// cleared again.
int64_t shader_pack_downloader::room_for_next_pack(std::string& error)
{
    const int64_t total_left = total_limit - written_total;
    if (total_left <= 0) {
        no_room = true;
        error = "the download has written the " + std::to_string(total_limit) + " bytes it may";
        return 0;
    }
    const int64_t free = free_space ? free_space(folder) : -1;
    if (free < 0) {
        no_room = true;
        error = "the free space in the effects folder cannot be told";
        return 0;
    }
    const int64_t disk_left = free - reserve;
    if (disk_left <= 0) {
        no_room = true;
        error = "the effects folder's disk has " + std::to_string(free) + " bytes free, which it keeps";
        return 0;
    }
    return std::min(total_left, disk_left);
}

bool shader_pack_downloader::fetch_pack(const shader_pack_entry& entry, std::string& error)
{
    // The name is checked again because any caller can fill the struct, and it goes into a URL and
    // a file path below.
    if (!entry.acceptable || !is_acceptable_pack_name(entry.name)) {
        error = "not a pack name of letters, digits, '_' and '-' ending in .fxpack";
        return false;
    }
    if (base.empty()) {
        error = "no list fetched";
        return false;
    }
    if (entry.length > max_pack_bytes) {
        error = "listed larger than " + std::to_string(max_pack_bytes) + " bytes";
        return false;
    }
    const int64_t room = room_for_next_pack(error);
    if (room <= 0) {
        return false;
    }
    // Only this pack is refused: no_room stays as it was, since a smaller pack may still fit.
    if (entry.length > room) {
        error = "listed with " + std::to_string(entry.length) + " bytes, with room for " + std::to_string(room);
        return false;
    }
    // Named so that the effect loader skips it and the pack list does not show it.
    std::string temporary = folder + "/_download_XXXXXX";
    // mkstemp replaces the X characters in the string itself, so temporary holds the real name
    // from here on. The file lies in the target folder because rename works only within one file
    // system.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = std::string("cannot write into the effects folder: ") + std::strerror(errno);
        return false;
    }
    bool written = true;
    // A listed length is also the limit, so a longer pack is cut off at once and a shorter one
    // fails the size comparison below. Without one, the general limit and the room decide.
    const int64_t limit = entry.length >= 0 ? entry.length : std::min(max_pack_bytes, room);
    const shader_fetch_result result = transport.fetch(
        base + "/" + entry.name, limit,
        [fd, &written](const char* data, size_t bytes) {
            while (bytes > 0) {
                // write may take only part of the piece, so the loop goes on from where it
                // stopped; an interrupted call is tried again.
                const ssize_t done = ::write(fd, data, bytes);
                if (done < 0 && errno == EINTR) {
                    continue;
                }
                if (done <= 0) {
                    written = false;
                    return false;
                }
                data += done;
                bytes -= static_cast<size_t>(done);
            }
            return true;
        },
        progress);
    struct stat info {};
    // fsync comes before the rename, so the final name does not appear before its data has reached
    // the disk.
    const bool stored = written && ::fsync(fd) == 0 && ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!result.complete || result.status != 200) {
        error = result.too_large ? "longer than " + std::to_string(limit) + " bytes" : result.error;
    } else if (!stored) {
        error = "the file could not be written whole";
    } else if (entry.length >= 0 && info.st_size != entry.length) {
        error = "arrived with " + std::to_string(info.st_size) + " bytes, listed with " + std::to_string(entry.length);
    } else if (info.st_size == 0) {
        error = "arrived empty";
    } else if (::rename(temporary.c_str(), (folder + "/" + entry.name).c_str()) != 0) {
        error = std::string("cannot rename it into place: ") + std::strerror(errno);
    } else {
        // Only packs renamed into place count towards the total; the failures above fall through
        // to the removal of the temporary file.
        written_total += static_cast<int64_t>(info.st_size);
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}
