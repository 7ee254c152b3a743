/*
 * Turns host text into IPv4 numbers in host byte order without making the asking thread wait for a
 * name service. address_of answers from the text itself or from the map of known names; a new name
 * is entered as 0 and queued, and work fills in the answer later on the one worker thread. The
 * lock guards the map, the queue and the stop flag, and is released during a lookup. The free
 * functions at the end ask the kernel's routing for a local address through a short-lived UDP
 * socket.
 */
#include "control/osc_host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

osc_host_resolver::osc_host_resolver(lookup_function function) : lookup(std::move(function)) {}

osc_host_resolver::~osc_host_resolver()
{
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

bool osc_host_resolver::parse_dotted(const std::string& text, uint32_t& address)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

uint32_t osc_host_resolver::lookup_ipv4_host(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        return 0;
    }
    const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return address;
}

uint32_t osc_host_resolver::address_of(const std::string& host)
{
    uint32_t address = 0;
    if (parse_dotted(host, address)) {
        return address;
    }
    std::lock_guard<std::mutex> guard(lock);
    const auto found = known.find(host);
    if (found != known.end()) {
        return found->second;
    }
    // A full map is emptied whole, so names still in use give 0 again until they have been looked
    // up anew.
    if (known.size() >= max_names) {
        known.clear();
    }
    // The 0 entered here keeps later requests from queueing the name again; a failed lookup leaves
    // it at 0.
    known[host] = 0;
    waiting.push_back(host);
    if (!worker.joinable()) {
        worker = std::thread([this] { work(); });
    }
    wake.notify_one();
    return 0;
}

void osc_host_resolver::work()
{
    std::unique_lock<std::mutex> guard(lock);
    while (true) {
        wake.wait(guard, [this] { return stopping || !waiting.empty(); });
        if (stopping) {
            return;
        }
        const std::string host = waiting.front();
        waiting.pop_front();
        guard.unlock();
        const uint32_t address = lookup(host);
        guard.lock();
        // The map may have been cleared while the lock was released; the answer is then discarded.
        const auto entry = known.find(host);
        if (entry != known.end()) {
            entry->second = address;
        }
    }
}

bool local_address_for(uint32_t remote, uint32_t& local)
{
    return local_address_from(-1, remote, local);
}

bool local_address_from(int32_t bound, uint32_t remote, uint32_t& local)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    if (bound != -1) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = 0;
        at.sin_addr.s_addr = htonl(static_cast<uint32_t>(bound));
        if (::bind(probe, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
            ::close(probe);
            return false;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(remote);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // Connecting a UDP socket sends nothing: the kernel only picks a route and a source address,
    // which getsockname then reads.
    const bool found = ::connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&from), &length) == 0;
    ::close(probe);
    if (found) {
        local = ntohl(from.sin_addr.s_addr);
    }
    return found;
}
