/*
 * Asks a server over plain HTTP for a version number and tells the operator how it compares with
 * this program. The GUI thread starts one worker, which does the blocking transfer and posts its
 * result back, so that logging, joining and the message box stay on the GUI thread. A single
 * static checker holds the worker; its cancel flag is the one field both threads use while a check
 * runs. A started worker must be joined before another is assigned or the checker is destroyed,
 * since std::thread ends the program otherwise.
 */
#include "app/update_check.h"

#include "dialogs/qel_messagebox.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <curl/curl.h>
#include <wx/app.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

namespace {
// A version text is a short line; anything longer is no answer of the version server.
constexpr size_t max_answer_bytes = 256;
// The headers of a plain answer take a few hundred bytes; more is no version server.
constexpr size_t max_header_bytes = 16 * 1024;
}  // namespace

const char* program_version()
{
    return "4.2.18";
}

// Only trailing white space is forgiven. "4.2.19\r\n" is cut to "4.2.19" and counts as newer,
// "4.2.18" is the latest, and "v4.2.19" is refused. A refusal sets the reason and leaves the
// outcome at its default.
update_result read_version_answer(bool received, const std::string& body)
{
    update_result result;
    if (!received) {
        result.reason = "no answer";
        return result;
    }
    std::string text = body;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n' || text.back() == '\f' || text.back() == '\v')) {
        text.pop_back();
    }
    static const std::regex version("[0-9]+(\\.[0-9]+)*");
    // The length is tested first, so the pattern is matched against at most 32 characters.
    if (text.size() > 32 || !std::regex_match(text, version)) {
        result.reason = "the answer is no version number";
        return result;
    }
    result.version = text;
    // Any other version than our own is offered as the newer one: the server names the newest.
    result.outcome = text == program_version() ? update_outcome::latest : update_outcome::newer;
    return result;
}

std::string update_message(const update_result& result, const std::string& web_address)
{
    switch (result.outcome) {
    case update_outcome::latest:
        return "You have the latest version";
    case update_outcome::newer:
        return "There is a newer version ( " + result.version + " ) at " + web_address;
    // Failures share this one sentence for the operator; the exact reason goes to the log.
    default:
        return "Error: Unable to connect!";
    }
}

namespace {

// The state of one attempt, given to libcurl's callbacks as their user pointer, so it must outlive
// the transfer. The flags record why a callback stopped it, which libcurl's code alone does not
// tell.
struct update_transfer {
    std::string body;
    size_t header_bytes = 0;
    bool too_long = false;
    bool headers_too_long = false;
    const std::atomic<bool>* cancel = nullptr;
};

size_t on_update_body(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<update_transfer*>(user);
    const size_t bytes = size * count;
    // A block is taken whole or not at all: with 200 bytes held, 100 more would make 300, so
    // nothing is added. Returning fewer bytes than were offered makes libcurl end the transfer.
    if (transfer->body.size() + bytes > max_answer_bytes) {
        transfer->too_long = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

size_t on_update_header(char*, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<update_transfer*>(user);
    const size_t bytes = size * count;
    // Headers are counted, not kept. The total runs over all header lines, so many short ones
    // reach the limit too.
    transfer->header_bytes += bytes;
    if (transfer->header_bytes > max_header_bytes) {
        transfer->headers_too_long = true;
        return 0;
    }
    return bytes;
}

int on_update_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<const update_transfer*>(user);
    // A value other than 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, so a cancel need not
    // wait for the timeout.
    return transfer->cancel && transfer->cancel->load() ? 1 : 0;
}

// libcurl's start is not for two threads at once: the GUI thread makes it before any check's thread.
void start_curl()
{
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

std::string seconds_text(std::chrono::milliseconds span)
{
    // Rounds to the nearest tenth of a second: 1250 ms gives 1300 / 100 = 13 and "1.3 s", while
    // 10000 ms gives 100 tenths and "10 s".
    const long long tenths = (span.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : std::string()) + " s";
}

}  // namespace

// One deadline covers all attempts and the pauses between them. It blocks the calling thread until
// there is an answer, a failure that is not retried, a cancel or the deadline. A null cancel means
// it cannot be cancelled.
update_result fetch_version(const std::string& host, unsigned short port, const update_fetch_limits& limits,
                            const std::atomic<bool>* cancel)
{
    using clock = std::chrono::steady_clock;
    start_curl();
    const clock::time_point deadline = clock::now() + limits.deadline;
    const auto left = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    };
    const std::string late = "no answer within " + seconds_text(limits.deadline);
    update_result result;
    result.reason = "no answer";
    const std::string url = "http://" + host + ":" + std::to_string(port) + "/win.txt";
    for (int attempt = 0; attempt < std::max(limits.attempts, 1); ++attempt) {
        if (attempt > 0) {
            // The pause after a failed attempt, ended early by the deadline or a cancel.
            const clock::time_point resume = std::min(clock::now() + limits.pause, deadline);
            // Sleeps in slices of at most 50 ms, so that a cancel is noticed soon even in a long
            // pause.
            while (clock::now() < resume && !cancelled(cancel)) {
                std::this_thread::sleep_for(std::min<clock::duration>(resume - clock::now(),
                                                                     std::chrono::milliseconds(50)));
            }
        }
        if (cancelled(cancel)) {
            result.reason = "cancelled";
            return result;
        }
        if (left().count() <= 0) {
            result.reason = late;
            return result;
        }
        // Each attempt has its own handle, freed on every way out of the loop body.
        std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) {
            result.reason = "the HTTP client could not start";
            return result;
        }
        update_transfer transfer;
        transfer.cancel = cancel;
        char message[CURL_ERROR_SIZE] = {};
        CURL* handle = curl.get();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
        // A redirect therefore ends as a finished exchange and is reported as, say, "status 301".
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its timeouts, which does not suit a worker thread.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // The whole exchange, headers and body included, ends at the deadline (0 would mean none).
        const long time_left = static_cast<long>(std::max<int64_t>(left().count(), 1));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, time_left);
        // Connecting gets at most 10 s of what is left: with 30 s to go, a silent address leaves
        // time for another attempt.
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, std::min(time_left, 10000L));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_update_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_update_header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
        // Without this libcurl does not call the progress function, and a cancel would go unseen
        // during a transfer.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_update_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "orvella");
        const CURLcode code = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_OK) {
            if (status != 200) {
                result.reason = "status " + std::to_string(status);
                return result;
            }
            return read_version_answer(true, transfer.body);
        }
        // The flags are asked before the code, because either limit reaches here only as a general
        // write error.
        if (transfer.too_long) {
            result.reason = "the answer is too long";
        } else if (transfer.headers_too_long) {
            result.reason = "the answer's headers are too long";
        } else if (code == CURLE_ABORTED_BY_CALLBACK) {
            result.reason = "cancelled";
        } else if (code == CURLE_OPERATION_TIMEDOUT && left().count() <= 0) {
            result.reason = late;
        } else if (code == CURLE_PARTIAL_FILE) {
            result.reason = "the answer is shorter than the server announced";
        } else {
            result.reason = std::string("no answer (") + (message[0] ? message : curl_easy_strerror(code)) + ")";
        }
        // Only a server that could not be reached is asked again.
        const bool unreached = status == 0 && (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                                               code == CURLE_OPERATION_TIMEDOUT);
        // A refused connection has status 0 and goes round again. A timeout after the status line
        // has arrived does not, since the server was reached.
        if (!unreached || left().count() <= 0) {
            return result;
        }
    }
    // Reached when the attempts are used up; the reason is that of the last one.
    return result;
}

namespace {

// The check under way: its thread, and what ends it early. GUI thread, but for cancel.
struct update_checker {
    std::thread worker;
    std::atomic<bool> cancel{false};
    // Stays true until the result is handled on the GUI thread, not just until the worker's
    // transfer ends.
    bool running = false;
};

update_checker& checker()
{
    static update_checker the_checker;
    return the_checker;
}

// Runs on the GUI thread, either posted by the worker or called directly for a bad port, when
// there is no thread to join. Posting is the worker's last act, so the join is short.
void show_update_result(const update_result& result, const std::string& host, int port, const std::string& web_address)
{
    update_checker& c = checker();
    c.running = false;
    if (c.worker.joinable()) {
        c.worker.join();
    }
    switch (result.outcome) {
    case update_outcome::newer:
        log_printf("update check - newer version %s", result.version.c_str());
        break;
    case update_outcome::latest:
        log_printf("update check - latest version %s", result.version.c_str());
        break;
    default:
        log_printf("update check - no update information from %s:%d (%s)", host.c_str(), port,
                   result.reason.c_str());
        break;
    }
    // During shutdown the result is logged, but no modal box may hold up the exit.
    if (shutting_down.load() || !wxTheApp) {
        return;
    }
    // The operator asked: the answer is theirs to read.
    qel_messagebox box(wxTheApp->GetTopWindow(), wxString::FromUTF8(update_message(result, web_address)), wxEmptyString,
                       wxOK);
    box.ShowModal();
}

}  // namespace

void check_for_update()
{
    update_checker& c = checker();
    if (c.running) {
        log_printf("update check - a check is under way; its answer comes when it ends");
        return;
    }
    // Collects a finished worker that was never joined; assigning a new thread over it would end
    // the program.
    if (c.worker.joinable()) {
        c.worker.join();
    }
    std::string host;
    int port = 80;
    std::string web_address;
    {
        singleton_ref<qel_config> config;
        host = config->get_string("/update/", "server", "versions.vantorell.net").utf8_string();
        port = config->get_int("/update/", "port", 80);
        web_address = config->get_string("/update/", "webaddress", "http://www.vantorell.net").utf8_string();
    }
    // The port is later cast to unsigned short, where 65536 would turn into 0.
    if (port <= 0 || port > 65535) {
        update_result result;
        result.reason = "no such port";
        show_update_result(result, host, port, web_address);
        return;
    }
    start_curl();
    // Cleared before the thread starts, or a cancel left from an earlier stop would end the new
    // check at once.
    c.cancel = false;
    c.running = true;
    log_printf("update check - asking %s:%d", host.c_str(), port);
    c.worker = std::thread([host, port, web_address] {
        update_checker& self = checker();
        const update_result result =
            fetch_version(host, static_cast<unsigned short>(port), update_fetch_limits(), &self.cancel);
        // After a cancel nothing is posted; stop_update_check clears the running flag itself.
        if (self.cancel.load() || !wxTheApp) {
            return;
        }
        wxTheApp->CallAfter([result, host, port, web_address] { show_update_result(result, host, port, web_address); });
    });
}

// Blocks until the worker has seen the cancel, at its next pause slice or progress call. With no
// check under way it returns at once.
void stop_update_check()
{
    update_checker& c = checker();
    c.cancel = true;
    if (c.worker.joinable()) {
        c.worker.join();
    }
    c.running = false;
}
