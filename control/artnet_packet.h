#pragma once
// Art-Net packets as our node sends and takes them: ArtDmx (the levels of one universe), ArtPoll
// (a controller looking for nodes) and ArtPollReply (a node describing itself). Plain byte work
// with no socket: artnet_node decides what to do with a packet, artnet_dmxreceiverthread carries
// it. Multi-byte fields are little-endian except the protocol version and the DMX length, which
// Art-Net sends big-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint16_t artnet_udp_port = 6454;
constexpr uint16_t artnet_op_poll = 0x2000;
constexpr uint16_t artnet_op_poll_reply = 0x2100;
constexpr uint16_t artnet_op_dmx = 0x5000;
constexpr uint8_t artnet_protocol_version = 14;

constexpr size_t artnet_header_size = 12;  // id, opcode, protocol version
constexpr size_t artnet_dmx_header_size = 18;
constexpr size_t artnet_max_levels = 512;
constexpr size_t artnet_max_dmx_packet = artnet_dmx_header_size + artnet_max_levels;
constexpr size_t artnet_poll_size = 14;
constexpr size_t artnet_poll_reply_size = 239;
// Port-Address: net (7 bits), sub-net (4 bits), universe (4 bits).
constexpr uint16_t artnet_max_port_address = 0x7FFF;

// Writes an ArtDmx packet for the port address into out and returns its size; 0 when the count is
// 0 or above 512 or the address above 0x7FFF. An odd count is padded with one level 0, since the
// DMX length of Art-Net is even.
size_t write_artnet_dmx(std::array<uint8_t, artnet_max_dmx_packet>& out, uint16_t port_address, uint8_t sequence,
                        const uint8_t* levels, size_t count);

// An ArtPoll as a controller sends it: protocol 14, no flags, priority 0.
std::array<uint8_t, artnet_poll_size> build_artnet_poll();

// What a node says about itself in its ArtPollReply.
struct artnet_node_identity {
    uint32_t address = 0;  // IPv4, host byte order
    uint16_t udp_port = artnet_udp_port;
    std::string short_name;  // cut to 17 characters
    std::string long_name;   // cut to 63 characters
    uint8_t net = 0;         // bits 14..8 of the port address
    uint8_t subnet = 0;      // bits 7..4
    uint8_t universe = 0;    // bits 3..0 of the address of port 0
    bool receiving = false;  // port 0 has had DMX
    std::array<uint8_t, 6> mac{};
};
// A reply for a node of one port that outputs the DMX it receives from the network.
std::array<uint8_t, artnet_poll_reply_size> build_artnet_poll_reply(const artnet_node_identity& node);

// One packet as read from the network.
enum class artnet_packet_kind {
    dmx,          // an ArtDmx whose fields held: dmx is filled
    poll,         // an ArtPoll
    poll_reply,   // an ArtPollReply (another node)
    other,        // an Art-Net packet of an operation this node ignores
    not_artnet,   // no Art-Net id or shorter than its header
    malformed,    // an ArtDmx or ArtPoll whose length or fields do not hold
};

struct artnet_dmx_view {
    uint16_t port_address = 0;
    uint8_t sequence = 0;   // 0: the sender does not number its packets
    uint8_t physical = 0;
    const uint8_t* levels = nullptr;  // points into the packet
    size_t count = 0;                 // 1..512
};

// Checks the id, the protocol version (14 or later) and, for ArtDmx, that the DMX length is 1..512,
// that the packet holds it and that the port address is a 15-bit one. Bytes after the levels are
// ignored.
artnet_packet_kind parse_artnet_packet(const uint8_t* data, size_t size, artnet_dmx_view& dmx);
