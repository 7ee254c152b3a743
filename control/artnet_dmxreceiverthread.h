#pragma once
// The network side of the Art-Net node: a UDP socket on the Art-Net port of one network interface,
// and the thread that reads it and hands every datagram to the node. The node sends through the
// same socket (from any thread).
//
// The socket takes datagrams to any address of that interface, broadcasts included. A flood costs
// this thread's time only: the node hands DMX to the DMX device, whose events wait coalesced for
// the next frame.

#include "control/artnet_node.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// What the machine knows of the interface holding an IPv4 address.
struct artnet_interface {
    std::string name;
    uint32_t address = 0;    // host byte order
    uint32_t broadcast = 0;  // its directed broadcast address
    std::array<uint8_t, 6> mac{};
};

// Finds the interface holding the address (dotted text); false with a reason when none does.
bool find_artnet_interface(const std::string& address_text, artnet_interface& found, std::string& error);
// A dotted IPv4 address as a host-order number; false when the text is none.
bool parse_ipv4(const std::string& text, uint32_t& address);

class artnet_dmxreceiverthread : public artnet_datagram_sender {
public:
    artnet_dmxreceiverthread() = default;
    // Stops the thread and closes the socket.
    ~artnet_dmxreceiverthread();
    artnet_dmxreceiverthread(const artnet_dmxreceiverthread&) = delete;
    artnet_dmxreceiverthread& operator=(const artnet_dmxreceiverthread&) = delete;

    // Opens the socket on the interface's port (broadcasts allowed); false with errno and a
    // reason when it cannot.
    bool open(const artnet_interface& where, uint16_t port, int& error_number, std::string& error);
    // Starts the thread that hands every datagram to the node, which must outlive the thread.
    void start(artnet_node& node);
    // Ends the thread (waits for it); the socket stays open for sending.
    void stop();

    bool send_datagram(const uint8_t* data, size_t size, uint32_t address, uint16_t port) override;

private:
    void run(artnet_node* node);

    int socket_fd = -1;
    int wake_fd = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
