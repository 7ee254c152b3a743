// Our Art-Net node against exact packets: ArtDmx and ArtPollReply built byte for byte, received
// packets judged by their fields, and the node's rules for taking DMX (its universe, its sequence,
// not its own packets), with a fake socket.
#include "control/artnet_node.h"
#include "control/artnet_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Gives the ten bytes that open a packet: the eight-byte id with its closing zero, then the opcode
// low byte first, so 0x9700 ends as 0x00, 0x97.
bytes header(uint16_t opcode)
{
    bytes b = {'A', 'r', 't', '-', 'N', 'e', 't', 0, static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8)};
    return b;
}

// An ArtDmx as another controller would send it.
bytes dmx_packet(uint16_t address, uint8_t sequence, const bytes& levels, int version = 14, int declared = -1)
{
    bytes b = header(artnet_op_dmx);
    // A declared length of 0 or more replaces the true count, so that a packet can claim levels it
    // does not carry. Nothing is padded here, unlike in write_artnet_dmx.
    const int length = declared < 0 ? static_cast<int>(levels.size()) : declared;
    // The byte order differs by field: version and length go high byte first, the address low byte
    // first. With the ten bytes of the header these eight make 18, so the levels begin at offset
    // 18.
    bytes rest = {static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version), sequence, 0,
                  static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8),
                  static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
    b.insert(b.end(), rest.begin(), rest.end());
    b.insert(b.end(), levels.begin(), levels.end());
    return b;
}

struct sent_datagram {
    bytes data;
    uint32_t address;
    uint16_t port;
};

class fake_socket : public artnet_datagram_sender {
public:
    bool send_datagram(const uint8_t* data, size_t size, uint32_t address, uint16_t port) override
    {
        // The bytes are copied, so a recorded datagram stays readable whatever becomes of the
        // buffer it was sent from.
        sent.push_back({bytes(data, data + size), address, port});
        return true;
    }
    std::vector<sent_datagram> sent;
};

// Addresses are plain numbers with the first octet in the highest byte; the poll reply below must
// carry this one as 10, 0, 0, 1.
constexpr uint32_t node_address = 0x0A000001;   // 10.0.0.1
constexpr uint32_t controller = 0x0A000002;     // 10.0.0.2

}  // namespace

TEST(artnet_packet, dmx_packets_are_built_byte_for_byte_and_odd_counts_padded)
{
    std::array<uint8_t, artnet_max_dmx_packet> out{};
    const uint8_t levels[3] = {1, 2, 255};
    const size_t size = write_artnet_dmx(out, 0x1234, 7, levels, 3);
    // The three levels get a zero appended and the length field says 4, so the packet has 18 + 4 =
    // 22 bytes. The address 0x1234 stands low byte first, as 0x34, 0x12.
    const bytes expected = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 7, 0, 0x34, 0x12, 0, 4, 1, 2, 255, 0};
    EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<long>(size)), expected);

    // Counts the format cannot carry, and addresses beyond 15 bits, give nothing.
    std::vector<uint8_t> many(513, 9);
    EXPECT_EQ(write_artnet_dmx(out, 1, 1, levels, 0), 0u);
    EXPECT_EQ(write_artnet_dmx(out, 1, 1, many.data(), 513), 0u);
    EXPECT_EQ(write_artnet_dmx(out, 0x8000, 1, levels, 3), 0u);
    // The highest address and the highest count are still accepted, and 512 levels fill the array
    // to its last byte.
    EXPECT_EQ(write_artnet_dmx(out, 0x7FFF, 1, many.data(), 512), artnet_max_dmx_packet);
}

TEST(artnet_packet, received_packets_are_judged_by_their_fields)
{
    const bytes levels(24, 0x40);
    bytes wrong_id = dmx_packet(1, 0, levels);
    wrong_id[3] = 'X';
    bytes poll = header(artnet_op_poll);
    poll.insert(poll.end(), {0, 14, 0, 0});
    // Each malformed row breaks one rule and keeps the others, so that its refusal has one cause.
    // The 514 levels are an even count and really are in the packet, which leaves only the limit
    // of 512 to refuse them; the declared 26 is within the limit, but only 24 levels follow.
    struct row {
        const char* what;
        bytes packet;
        artnet_packet_kind kind;
    } rows[] = {
        {"a plain ArtDmx", dmx_packet(1, 3, levels), artnet_packet_kind::dmx},
        {"bytes after the levels", [&] { bytes b = dmx_packet(1, 3, levels); b.push_back(7); return b; }(), artnet_packet_kind::dmx},
        {"a later protocol", dmx_packet(1, 3, levels, 15), artnet_packet_kind::dmx},
        {"not Art-Net", wrong_id, artnet_packet_kind::not_artnet},
        {"too short for its id", bytes{'A', 'r', 't'}, artnet_packet_kind::not_artnet},
        {"no room for the DMX header", [&] { bytes b = dmx_packet(1, 3, levels); b.resize(15); return b; }(), artnet_packet_kind::malformed},
        {"protocol 13", dmx_packet(1, 3, levels, 13), artnet_packet_kind::malformed},
        {"length 0", dmx_packet(1, 3, {}, 14), artnet_packet_kind::malformed},
        {"length above 512", dmx_packet(1, 3, bytes(514, 1)), artnet_packet_kind::malformed},
        {"a length the packet does not hold", dmx_packet(1, 3, levels, 14, 26), artnet_packet_kind::malformed},
        {"a 16-bit port address", dmx_packet(0x8001, 3, levels), artnet_packet_kind::malformed},
        {"a poll", poll, artnet_packet_kind::poll},
        {"a short poll", header(artnet_op_poll), artnet_packet_kind::malformed},
        {"a poll reply", header(artnet_op_poll_reply), artnet_packet_kind::poll_reply},
        {"another operation", header(0x9700), artnet_packet_kind::other},
    };
    for (const row& r : rows) {
        artnet_dmx_view dmx;
        EXPECT_EQ(parse_artnet_packet(r.packet.data(), r.packet.size(), dmx), r.kind) << r.what;
    }
    artnet_dmx_view dmx;
    const bytes packet = dmx_packet(0x0123, 9, levels);
    ASSERT_EQ(parse_artnet_packet(packet.data(), packet.size(), dmx), artnet_packet_kind::dmx);
    EXPECT_EQ(dmx.port_address, 0x0123);
    EXPECT_EQ(dmx.sequence, 9);
    EXPECT_EQ(dmx.count, 24u);
    // The view points into the received packet and holds no copy, so the packet must outlive it.
    EXPECT_EQ(dmx.levels, packet.data() + 18);
}

TEST(artnet_node, takes_its_universe_in_order_and_ignores_the_rest)
{
    fake_socket socket;
    artnet_node_settings settings;
    settings.interface_address = node_address;
    settings.port_address = 0x13;  // subnet 1, universe 3
    std::vector<bytes> taken;
    artnet_node node(settings, socket, [&](const uint8_t* levels) { taken.emplace_back(levels, levels + 512); });
    // The node is given the time of each packet, so the test can move the clock on without
    // waiting.
    const auto t0 = artnet_node::clock::now();
    auto receive = [&](const bytes& packet, std::chrono::milliseconds later = std::chrono::milliseconds(0),
                       uint32_t from = controller, uint16_t port = artnet_udp_port) {
        node.receive(packet.data(), packet.size(), from, port, t0 + later);
    };

    // 24 channels: the rest of the universe reads 0.
    receive(dmx_packet(0x13, 10, bytes(24, 200)));
    // The callback copies 512 levels whatever the packet's count, so the node must hand over a
    // full universe even for 24 channels.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0][0], 200);
    EXPECT_EQ(taken[0][23], 200);
    EXPECT_EQ(taken[0][24], 0);
    EXPECT_EQ(taken[0][511], 0);

    // Apart from the two with old numbers, these packets carry sequences newer than the 10 just
    // taken, so each is refused for its universe, its sender or its length and not for its order.
    receive(dmx_packet(0x14, 11, bytes(24, 1)));                                        // another universe
    receive(dmx_packet(0x13, 12, bytes(24, 1)), std::chrono::milliseconds(0), node_address);  // our own
    receive(dmx_packet(0x13, 9, bytes(24, 1)));                                         // older
    receive(dmx_packet(0x13, 10, bytes(24, 1)));                                        // again
    receive(dmx_packet(0x13, 11, bytes(24, 1), 14, 600));                               // malformed
    EXPECT_EQ(taken.size(), 1u);
    const artnet_node::statistics s = node.counters();
    EXPECT_EQ(s.other_universe, 1u);
    EXPECT_EQ(s.own_packets, 1u);
    // Both 9 and the repeated 10 count here: a number equal to the last one taken is as stale as a
    // lower one.
    EXPECT_EQ(s.out_of_order, 2u);
    EXPECT_EQ(s.malformed, 1u);

    // The numbers run round from 255 to 1; a sender that does not number (0) is always taken; one
    // silent for over a second may begin anew.
    for (uint8_t sequence : {120, 230, 255, 1, 0, 0, 50}) {
        // Starting from 10, the steps forward are 110, 110 and 25, and then 255 to 1 counts as
        // forward although the number falls. The levels repeat the sequence, so a taken universe
        // shows which packet it came from.
        receive(dmx_packet(0x13, sequence, bytes(2, sequence)));
    }
    // The first packet and the seven of the loop make 8.
    EXPECT_EQ(taken.size(), 8u);
    // Coming after 50 with no time passed, 40 is old and is dropped.
    receive(dmx_packet(0x13, 40, bytes(2, 40)));
    EXPECT_EQ(taken.size(), 8u);
    // The number 3 is behind 50 as well, but 1500 ms have passed since the last packet taken, so
    // the node accepts it as a new start.
    receive(dmx_packet(0x13, 3, bytes(2, 3)), std::chrono::milliseconds(1500));
    ASSERT_EQ(taken.size(), 9u);
    EXPECT_EQ(taken.back()[0], 3);
}

TEST(artnet_node, answers_polls_and_numbers_what_it_sends)
{
    fake_socket socket;
    artnet_node_settings settings;
    settings.interface_address = node_address;
    settings.destination = 0x0AFFFFFF;
    settings.short_name = "Vantorell1";
    settings.long_name = "Vantorell Mediaserver Number One ( The one behind the stage at the left side )";
    // Splits into subnet 2 and universe 5, which the reply carries in separate bytes.
    settings.port_address = 0x25;
    settings.mac = {1, 2, 3, 4, 5, 6};
    // No callback is needed, as this node receives nothing but a poll.
    artnet_node node(settings, socket, nullptr);

    bytes poll = header(artnet_op_poll);
    poll.insert(poll.end(), {0, 14, 0, 0});
    node.receive(poll.data(), poll.size(), controller, 6454, artnet_node::clock::now());
    ASSERT_EQ(socket.sent.size(), 1u);
    // This reference into the vector may dangle once another datagram is recorded, so the checks
    // of the reply must stay ahead of the send_dmx calls.
    const sent_datagram& reply = socket.sent[0];
    // The reply goes to the one who asked, not to the configured destination, which the DMX
    // packets use.
    EXPECT_EQ(reply.address, controller);
    EXPECT_EQ(reply.port, 6454);
    ASSERT_EQ(reply.data.size(), 239u);
    EXPECT_EQ(bytes(reply.data.begin(), reply.data.begin() + 10), header(artnet_op_poll_reply));
    // The address goes first octet first but the port low byte first: 6454 is 0x1936, hence 0x36,
    // 0x19.
    EXPECT_EQ(bytes(reply.data.begin() + 10, reply.data.begin() + 16), (bytes{10, 0, 0, 1, 0x36, 0x19}));
    EXPECT_EQ(reply.data[19], 2);   // subnet
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply.data[26])), "Vantorell1");
    // The long name is cut to the field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply.data[44])), settings.long_name.substr(0, 63));
    EXPECT_EQ(reply.data[173], 1);     // one port
    EXPECT_EQ(reply.data[174], 0x80);  // that outputs DMX
    EXPECT_EQ(reply.data[190], 5);     // at universe 5 of its subnet
    EXPECT_EQ(bytes(reply.data.begin() + 201, reply.data.begin() + 207), (bytes{1, 2, 3, 4, 5, 6}));

    const uint8_t levels[5] = {9, 8, 7, 6, 5};
    // The reply holds index 0, so these packets take indexes 1 to 256. The 255th carries sequence
    // 255 and the 256th wraps to 1, skipping 0, which a receiver takes as unnumbered.
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(node.send_dmx(7, levels, 5));
    }
    ASSERT_TRUE(node.send_dmx(300, levels, 5));
    const sent_datagram& first = socket.sent[1];
    EXPECT_EQ(first.address, 0x0AFFFFFFu);
    EXPECT_EQ(first.port, 6454);
    EXPECT_EQ(first.data, (bytes{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0, 0x50, 0, 14, 1, 0, 7, 0, 0, 6, 9, 8, 7, 6, 5, 0}));
    // Each universe numbers its own packets, 1 to 255 and round again, never 0.
    EXPECT_EQ(socket.sent[255].data[12], 255);
    EXPECT_EQ(socket.sent[256].data[12], 1);
    // Universe 300 starts at 1 although universe 7 has already sent 256 packets.
    EXPECT_EQ(socket.sent[257].data[12], 1);
    EXPECT_EQ(socket.sent[257].data[14], 300 & 0xFF);
    EXPECT_EQ(socket.sent[257].data[15], 300 >> 8);
    EXPECT_FALSE(node.send_dmx(0x8000, levels, 5));
}
