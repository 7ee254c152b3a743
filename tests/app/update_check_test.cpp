// The update check's exchange against servers on 127.0.0.1, plain and hostile: one that drips a
// byte now and then, one that sends headers without end, one that sends less than it announced,
// and none at all. Each ends with its reason within the exchange's one deadline, and a check under
// way ends at once when cancelled.
#include "app/update_check.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// A server on 127.0.0.1 that answers each connection with what serve writes to it, until stopped.
class local_server {
public:
    // serve(write, stopping): write sends bytes (false once the peer is gone).
    using script = std::function<void(const std::function<bool(const std::string&)>&, const std::atomic<bool>&)>;

    explicit local_server(script serve) : serve(std::move(serve))
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        ::listen(listener, 4);
        thread = std::thread([this] { run(); });
    }
    ~local_server()
    {
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        thread.join();
    }

    unsigned short port = 0;

private:
    void run()
    {
        while (!stopping) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) {
                return;
            }
            // The request is read first, as a server does.
            char request[2048];
            (void)::recv(peer, request, sizeof request, 0);
            serve([peer](const std::string& bytes) {
                return ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
            }, stopping);
            ::close(peer);
        }
    }

    script serve;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// Waits in small steps until the time is over or the server stops.
void pause_for(std::chrono::milliseconds span, const std::atomic<bool>& stopping)
{
    const steady::time_point until = steady::now() + span;
    while (!stopping && steady::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
}

update_fetch_limits short_limits()
{
    update_fetch_limits limits;
    limits.deadline = 1500ms;
    limits.attempts = 3;
    limits.pause = 100ms;
    return limits;
}

TEST(UpdateCheckExchange, EachServerIsAnsweredWithinTheDeadline)
{
    struct server_case {
        const char* what;
        local_server::script serve;
        update_outcome outcome;
        std::string expected;  // the version, or the start of the reason
    };
    const server_case cases[] = {
        {"a plain answer",
         [](const auto& write, const auto&) { write("HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n4.2.19\n"); },
         update_outcome::newer, "4.2.19"},
        {"a byte every half second",
         [](const auto& write, const auto& stopping) {
             for (const char c : std::string("HTTP/1.0 200 OK\r\n\r\n4.2.19")) {
                 if (!write(std::string(1, c))) {
                     return;
                 }
                 pause_for(500ms, stopping);
             }
         },
         update_outcome::failed, "no answer within 1.5 s"},
        {"headers without end",
         [](const auto& write, const auto& stopping) {
             write("HTTP/1.0 200 OK\r\n");
             while (!stopping && write("X-Filler: " + std::string(100, 'x') + "\r\n")) {
             }
         },
         update_outcome::failed, "the answer's headers are too long"},
        {"less than announced",
         [](const auto& write, const auto&) { write("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n4.2.19"); },
         update_outcome::failed, "the answer is shorter than the server announced"},
        {"more than a version",
         [](const auto& write, const auto&) { write("HTTP/1.0 200 OK\r\n\r\n" + std::string(4000, '4')); },
         update_outcome::failed, "the answer is too long"},
    };
    for (const server_case& c : cases) {
        local_server server(c.serve);
        const steady::time_point start = steady::now();
        const update_result result = fetch_version("127.0.0.1", server.port, short_limits());
        const auto took = steady::now() - start;
        EXPECT_EQ(result.outcome, c.outcome) << c.what << ": " << result.reason;
        EXPECT_EQ((c.outcome == update_outcome::failed ? result.reason : result.version).rfind(c.expected, 0), 0u)
            << c.what << ": " << result.reason;
        // The deadline, and a little for a loaded machine to notice it.
        EXPECT_LT(took, 1500ms + 1500ms) << c.what;
    }
}

TEST(UpdateCheckExchange, NoServerIsAskedAgainAndACancelEndsTheWait)
{
    // A port nobody listens on: refused at once, asked again after each pause, until the attempts
    // are used up.
    unsigned short closed = 0;
    {
        local_server gone([](const auto&, const auto&) {});
        closed = gone.port;
    }
    const steady::time_point start = steady::now();
    const update_result unreached = fetch_version("127.0.0.1", closed, short_limits());
    EXPECT_EQ(unreached.outcome, update_outcome::failed);
    EXPECT_EQ(unreached.reason.rfind("no answer (", 0), 0u) << unreached.reason;
    EXPECT_GE(steady::now() - start, 2 * 100ms) << "two pauses between three attempts";

    // A dripping server and a long deadline: the cancel ends it at once.
    local_server drip([](const auto& write, const auto& stopping) {
        write("HTTP/1.0 200 OK\r\nX-Slow: ");
        while (!stopping && write("a")) {
            pause_for(300ms, stopping);
        }
    });
    update_fetch_limits patient;
    patient.deadline = 60s;
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const steady::time_point asked = steady::now();
    const update_result cancelled = fetch_version("127.0.0.1", drip.port, patient, &cancel);
    canceller.join();
    EXPECT_EQ(cancelled.reason, "cancelled");
    EXPECT_LT(steady::now() - asked, 10s);
}

}  // namespace
