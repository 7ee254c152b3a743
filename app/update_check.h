#pragma once
// "Check for update" of the settings menu: asks the version server ("/update/" "server", port
// "port", default port 80) for "/win.txt", which holds the newest version number as plain text,
// and tells the operator in the message box whether a newer version than "4.2.18" is offered, and
// where ("/update/" "webaddress"). Only an answer that is a version number (digits separated by
// points, trailing white space ignored) can announce a newer version; an error status, a body that
// is no version number or too long, and no connection at all announce none. Every outcome is
// logged as "update check - ...". GUI thread; the program waits for the answer (time-out 10 s,
// five attempts to reach the server with 5 s between them).

#include <string>

class wxWindow;

enum class update_outcome { newer, latest, failed };

struct update_result {
    update_outcome outcome = update_outcome::failed;
    std::string version;  // the version the server named (newer, latest)
    std::string reason;   // why the check failed
};

// The built-in version text.
const char* program_version();

// What an answer means: received is whether the server answered with status 200, body its text.
update_result read_version_answer(bool received, const std::string& body);

// The message the operator reads for a result.
std::string update_message(const update_result& result, const std::string& web_address);

// Fetches "/win.txt" from host:port and reads it.
update_result fetch_version(const std::string& host, unsigned short port, int attempts, int pause_ms);

// The menu command: fetch, log, and show the message in the program's message box over parent.
void check_for_update(wxWindow* parent);
