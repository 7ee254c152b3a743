#pragma once
// Host names of the OSC endpoints turned into IPv4 addresses. A dotted address is read at once;
// any other name is looked up once, on a thread of this object, the first time it is asked for
// (that is, when a setting names it), and the answer is kept: the threads that send never wait
// for a name service. Until the lookup has answered, and when it finds nothing, the name gives the
// address 0, to which nothing is sent. Any thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class osc_host_resolver {
public:
    // Looks a name up; 0 when it names no IPv4 host. Runs on the resolver's thread.
    using lookup_function = std::function<uint32_t(const std::string& host)>;

    explicit osc_host_resolver(lookup_function lookup = lookup_ipv4_host);
    // Waits for a lookup under way.
    ~osc_host_resolver();
    osc_host_resolver(const osc_host_resolver&) = delete;
    osc_host_resolver& operator=(const osc_host_resolver&) = delete;

    // The address of the host text in host byte order; 0 while unknown or unresolvable.
    uint32_t address_of(const std::string& host);

    // The system's lookup (getaddrinfo, IPv4 only).
    static uint32_t lookup_ipv4_host(const std::string& host);
    // A dotted IPv4 address ("10.0.0.2"); false for any other text.
    static bool parse_dotted(const std::string& text, uint32_t& address);

private:
    void work();

    // Names kept at most; settings name a handful.
    static constexpr size_t max_names = 256;

    lookup_function lookup;
    std::mutex lock;
    std::condition_variable wake;
    std::map<std::string, uint32_t> known;
    std::deque<std::string> waiting;
    bool stopping = false;
    std::thread worker;
};

// The local IPv4 address through which this machine reaches the remote address, asked of a socket
// made for that question alone; false when there is no route.
bool local_address_for(uint32_t remote, uint32_t& local);
// The same for a socket bound to the local address bound (host byte order; -1 none), as the
// receive socket is: a server listening on one of several addresses of the machine answers with it.
bool local_address_from(int32_t bound, uint32_t remote, uint32_t& local);
