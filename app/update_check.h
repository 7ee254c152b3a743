#pragma once
// "Check for update" of the settings menu: asks the version server ("/update/" "server", port
// "port", default port 80) for "/win.txt", which holds the newest version number as plain text,
// and tells the operator in the message box whether a newer version than "4.2.18" is offered, and
// where ("/update/" "webaddress"). Only an answer that is a version number (digits separated by
// points, trailing white space ignored) can announce a newer version; an error status, a body that
// is no version number or too long or shorter than its announced length, and no connection at all
// announce none. Every outcome is logged as "update check - ...".
//
// The exchange runs on a thread of its own, so the frames and the operator's input go on; it has
// one deadline for the whole of it (connecting, at most five attempts 5 s apart, the headers and
// the body), and its answer comes back to the GUI thread, which shows it. A server that sends
// slowly, sends headers without end or less than it announced is given up on at the deadline at
// the latest.

#include <atomic>
#include <chrono>
#include <string>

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

struct update_fetch_limits {
    std::chrono::milliseconds deadline{std::chrono::seconds(20)};  // the whole exchange
    int attempts = 5;                                              // to connect
    std::chrono::milliseconds pause{std::chrono::seconds(5)};      // after a failed attempt
};

// Fetches "/win.txt" from host:port and reads it, within the limits; cancel (when given) set by
// another thread ends the exchange at once. Any thread.
update_result fetch_version(const std::string& host, unsigned short port, const update_fetch_limits& limits,
                            const std::atomic<bool>* cancel = nullptr);

// The menu command (GUI thread): starts the check unless one runs; the answer is shown in the
// program's message box over the main window when it comes.
void check_for_update();
// Ends a check under way without an answer (shutdown); returns once its thread has ended.
void stop_update_check();
