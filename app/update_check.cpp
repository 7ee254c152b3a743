#include "app/update_check.h"

#include "dialogs/qel_messagebox.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <wx/protocol/http.h>
#include <wx/stream.h>
#include <wx/utils.h>

#include <memory>
#include <regex>

namespace {
// A version text is a short line; anything longer is no answer of the version server.
constexpr size_t max_answer_bytes = 256;
}  // namespace

const char* program_version()
{
    return "4.2.18";
}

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
    default:
        return "Error: Unable to connect!";
    }
}

update_result fetch_version(const std::string& host, unsigned short port, int attempts, int pause_ms)
{
    wxHTTP http;
    http.SetTimeout(10);
    // Blocking: no events are handled (and no second check started) while the answer is awaited.
    http.SetFlags(wxSOCKET_BLOCK);
    bool connected = false;
    for (int attempt = 0; attempt < attempts && !connected; ++attempt) {
        connected = http.Connect(wxString::FromUTF8(host), port);
        if (!connected) {
            wxMilliSleep(static_cast<unsigned long>(pause_ms));
        }
    }
    if (!connected) {
        return read_version_answer(false, std::string());
    }
    std::unique_ptr<wxInputStream> stream(http.GetInputStream("/win.txt"));
    if (!stream || http.GetResponse() != 200) {
        update_result result = read_version_answer(false, std::string());
        result.reason = "status " + std::to_string(http.GetResponse());
        return result;
    }
    std::string body;
    char buffer[128];
    while (body.size() <= max_answer_bytes) {
        stream->Read(buffer, sizeof(buffer));
        const size_t got = stream->LastRead();
        if (got == 0) {
            break;
        }
        body.append(buffer, got);
    }
    stream.reset();
    http.Close();
    if (body.size() > max_answer_bytes) {
        update_result result;
        result.reason = "the answer is too long";
        return result;
    }
    return read_version_answer(true, body);
}

void check_for_update(wxWindow* parent)
{
    std::string host;
    int port = 80;
    std::string web_address;
    {
        singleton_ref<qel_config> config;
        host = config->get_string("/update/", "server", "versions.vantorell.net").utf8_string();
        port = config->get_int("/update/", "port", 80);
        web_address = config->get_string("/update/", "webaddress", "http://www.vantorell.net").utf8_string();
    }
    update_result result;
    if (port <= 0 || port > 65535) {
        result.reason = "no such port";
    } else {
        result = fetch_version(host, static_cast<unsigned short>(port), 5, 5000);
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
    qel_messagebox box(parent, wxString::FromUTF8(update_message(result, web_address)), wxEmptyString, wxOK);
    box.ShowModal();
}
