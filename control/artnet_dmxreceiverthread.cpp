/*
 * Moves datagrams between one UDP socket and an artnet_node. open creates the socket and an
 * eventfd, start launches run, and run polls both and calls the node's receive on its own thread.
 * stop raises a flag, wakes the poll through the eventfd and joins; the socket lives on until
 * destruction, so send_datagram keeps working. Addresses are in host byte order between functions
 * and are converted only at the system calls. open must come before start, which does nothing
 * without a socket.
 */
#include "control/artnet_dmxreceiverthread.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool parse_ipv4(const std::string& text, uint32_t& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

bool find_artnet_interface(const std::string& address_text, artnet_interface& found, std::string& error)
{
    uint32_t wanted = 0;
    if (!parse_ipv4(address_text, wanted)) {
        error = "\"" + address_text + "\" is no IPv4 address";
        return false;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        error = std::string("the network interfaces cannot be listed: ") + std::strerror(errno);
        return false;
    }
    bool ok = false;
    // The system lists an interface once per address, so this pass finds the IPv4 entry and the
    // second one the AF_PACKET entry of the same name, which carries the hardware address.
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr);
        if (address != wanted) {
            continue;
        }
        // Without a netmask all bits count as network, and the broadcast address below equals the
        // address itself.
        uint32_t mask = 0xFFFFFFFFu;
        if (item->ifa_netmask) {
            mask = ntohl(reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr);
        }
        found.name = item->ifa_name;
        found.address = address;
        // Sets every host bit: with a mask of 24 network bits, the last 8 bits become 1.
        found.broadcast = address | ~mask;
        ok = true;
        break;
    }
    if (ok) {
        for (const ifaddrs* item = list; item; item = item->ifa_next) {
            if (item->ifa_addr && item->ifa_addr->sa_family == AF_PACKET && found.name == item->ifa_name) {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
                // An interface whose hardware address is not six bytes long leaves found.mac as it
                // was.
                if (link->sll_halen == 6) {
                    std::memcpy(found.mac.data(), link->sll_addr, 6);
                }
            }
        }
    } else {
        error = "no network interface has the address " + address_text;
    }
    // Everything taken from the list has been copied into found by now, so it can go on both
    // outcomes.
    freeifaddrs(list);
    return ok;
}

artnet_dmxreceiverthread::~artnet_dmxreceiverthread()
{
    // The thread must be gone before the descriptors are closed, or it could read from a number
    // the system has already given to another file.
    stop();
    if (socket_fd >= 0) {
        ::close(socket_fd);
    }
    if (wake_fd >= 0) {
        ::close(wake_fd);
    }
}

bool artnet_dmxreceiverthread::open(const artnet_interface& where, uint16_t port, int& error_number, std::string& error)
{
    socket_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // After a failure here or at the bind, what was opened stays in the members and is closed by
    // the destructor.
    if (socket_fd < 0 || wake_fd < 0) {
        error_number = errno;
        error = "no socket";
        return false;
    }
    const int on = 1;
    setsockopt(socket_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Without this option the system refuses a sendto to a broadcast address.
    setsockopt(socket_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Only what arrives on this interface; where the system does not allow it, datagrams of every
    // interface reach the node, which still takes only its own universe.
    setsockopt(socket_fd, SOL_SOCKET, SO_BINDTODEVICE, where.name.c_str(), static_cast<socklen_t>(where.name.size()));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Bound to the interface's own address, the socket would not get broadcasts on Linux; the
    // device option above does the narrowing instead.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error_number = errno;
        error = "the port " + std::to_string(port) + " cannot be bound: " + std::strerror(errno);
        return false;
    }
    return true;
}

void artnet_dmxreceiverthread::start(artnet_node& node)
{
    // Assigning to a std::thread that is still joinable would end the program, so a second start
    // is ignored.
    if (socket_fd < 0 || thread.joinable()) {
        return;
    }
    stopping.store(false);
    thread = std::thread([this, &node] { run(&node); });
}

void artnet_dmxreceiverthread::stop()
{
    if (!thread.joinable()) {
        return;
    }
    // The flag is set before the wake-up, so the woken thread finds it. Should the write fail, the
    // poll's timeout still ends the wait. The join lasts until a receive call in progress has
    // returned.
    stopping.store(true);
    const uint64_t one = 1;
    ssize_t written = ::write(wake_fd, &one, sizeof one);
    (void)written;
    thread.join();
}

bool artnet_dmxreceiverthread::send_datagram(const uint8_t* data, size_t size, uint32_t address, uint16_t port)
{
    if (socket_fd < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    // Never waits: a full send buffer drops the datagram, as the network itself may.
    return ::sendto(socket_fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(size);
}

void artnet_dmxreceiverthread::run(artnet_node* node)
{
    // Larger than any Art-Net packet, so a longer datagram is seen whole and judged by its fields.
    uint8_t buffer[2048];
    pollfd waits[2] = {{socket_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    while (!stopping.load()) {
        // A timeout or an interrupted call just leads back to the check of the flag; 500 ms is the
        // longest wait without an event.
        if (::poll(waits, 2, 500) <= 0) {
            continue;
        }
        // At most a batch per wake-up, so a stop request is seen during a flood.
        for (int i = 0; i < 256 && !stopping.load(); ++i) {
            sockaddr_in from{};
            // recvfrom overwrites the size, so it is set anew for each datagram.
            socklen_t from_size = sizeof from;
            const ssize_t got = ::recvfrom(socket_fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &from_size);
            // Usually the queue is empty; any other error also ends the batch and returns to the
            // poll. An empty datagram gives 0 and goes on to the node, whose parser turns it down.
            if (got < 0) {
                break;
            }
            // The DMX handler runs inside this call, so a slow one holds up the reading. The time
            // is that of reading, not of arrival.
            node->receive(buffer, static_cast<size_t>(got), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port),
                          artnet_node::clock::now());
        }
    }
}
