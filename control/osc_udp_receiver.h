#pragma once
// The OSC receive socket and its thread: a UDP socket bound to one local endpoint, read by a
// thread of its own that hands every datagram, whole (up to 64 KiB), to a handler together with
// its sender. The thread only hands data over; it never dispatches. Destruction wakes the thread
// from outside and waits for it.

#include "control/osc_packet_queue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class osc_udp_receiver {
public:
    // Called on the receive thread for every datagram.
    using packet_handler = std::function<void(const osc_sender& sender, const char* data, size_t size)>;

    // Binds to the IPv4 address (host byte order; -1 binds every interface) and the UDP port (0
    // lets the system choose one) and starts the thread. When the socket cannot be made or bound,
    // nothing runs and error() says why.
    osc_udp_receiver(int32_t address, int port, packet_handler handler);
    ~osc_udp_receiver();
    osc_udp_receiver(const osc_udp_receiver&) = delete;
    osc_udp_receiver& operator=(const osc_udp_receiver&) = delete;

    bool running() const { return worker.joinable(); }
    // The port the socket is bound to (the chosen one when 0 was asked for); 0 when not bound.
    int bound_port() const { return port; }
    const std::string& error() const { return failure; }

private:
    void receive_loop();

    packet_handler handler;
    int socket_fd = -1;
    int wake_fd = -1;
    int port = 0;
    std::string failure;
    std::thread worker;
};
