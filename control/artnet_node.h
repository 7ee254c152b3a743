#pragma once
// Our Art-Net node, the protocol part: one port (port 0) that takes the DMX controllers send to its
// port address, any universe sent out on request, and answers to polls. The datagrams come and go
// through a sender handed in (the UDP socket of artnet_dmxreceiverthread, or a fake in tests).
//
// Received ArtDmx is taken only when it is addressed to port 0, comes from another socket than our
// own and is not older than the last one taken (Art-Net's sequence numbers; a sender silent for a
// second may start its numbering again). Everything else is counted and dropped.
//
// receive runs on the receiver thread, send_dmx on the DMX device's output thread; both may run
// at once.

#include "control/artnet_packet.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class artnet_datagram_sender {
public:
    // One datagram to an IPv4 address and port (host byte order); false when it did not go.
    virtual bool send_datagram(const uint8_t* data, size_t size, uint32_t address, uint16_t port) = 0;

protected:
    ~artnet_datagram_sender() = default;
};

struct artnet_node_settings {
    uint32_t interface_address = 0;  // host byte order; what the poll reply names
    uint16_t udp_port = artnet_udp_port;
    uint32_t destination = 0;        // where DMX goes: a directed broadcast or one node
    std::string short_name;
    std::string long_name;
    uint16_t port_address = 0;       // of port 0, the universe the node takes
    std::array<uint8_t, 6> mac{};
};

class artnet_node {
public:
    using clock = std::chrono::steady_clock;
    // Called with the 512 levels of port 0's universe (beyond the received count all 0).
    using dmx_handler = std::function<void(const uint8_t* levels)>;

    artnet_node(artnet_node_settings settings, artnet_datagram_sender& sender, dmx_handler on_dmx);
    artnet_node(const artnet_node&) = delete;
    artnet_node& operator=(const artnet_node&) = delete;

    // One datagram as it arrived, with its sender (host byte order).
    void receive(const uint8_t* data, size_t size, uint32_t sender_address, uint16_t sender_port, clock::time_point now);

    // Sends the levels (1..512; an odd count gets a 0 level more) to the universe at the
    // destination, numbering the packets of each universe. False when nothing went out.
    bool send_dmx(uint16_t port_address, const uint8_t* levels, size_t count);

    const artnet_node_settings& settings() const { return node_settings; }

    struct statistics {
        uint64_t dmx_taken = 0;
        uint64_t other_universe = 0;  // ArtDmx for a universe port 0 does not take
        uint64_t out_of_order = 0;    // older than the last one taken
        uint64_t own_packets = 0;     // sent by this node itself
        uint64_t malformed = 0;
        uint64_t polls_answered = 0;
        uint64_t dmx_sent = 0;
    };
    statistics counters() const;

private:
    bool in_sequence(uint8_t sequence, clock::time_point now);

    const artnet_node_settings node_settings;
    artnet_datagram_sender& sender;
    dmx_handler on_dmx;

    // Receiver thread only.
    uint8_t last_sequence = 0;
    clock::time_point last_taken{};
    bool taken_any = false;
    std::array<uint8_t, artnet_max_levels> levels{};

    std::mutex send_lock;  // the numbering and the buffer of sent packets
    std::array<uint8_t, 32768> next_sequence{};
    std::array<uint8_t, artnet_max_dmx_packet> packet{};

    std::atomic<bool> receiving{false};
    struct atomic_statistics {
        std::atomic<uint64_t> dmx_taken{0}, other_universe{0}, out_of_order{0}, own_packets{0}, malformed{0},
            polls_answered{0}, dmx_sent{0};
    } count;
};
