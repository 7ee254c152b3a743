/*
 * Translates between Art-Net's byte layout and plain values. The writers fill fixed-size arrays at
 * fixed offsets, sharing write_header for the id and opcode; the parser works the other way,
 * checking the size before it reads each further group of fields. Numbers are put together and
 * taken apart byte by byte, so the host's byte order plays no part. No state is kept between
 * calls, and a parsed packet is a view into the caller's bytes, not a copy.
 */
#include "control/artnet_packet.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t artnet_id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};

void write_header(uint8_t* out, uint16_t opcode)
{
    std::memcpy(out, artnet_id, sizeof artnet_id);
    // Low byte first: 0x5000 goes out as 0x00, 0x50. The caller must provide at least 10 bytes.
    out[8] = static_cast<uint8_t>(opcode & 0xFF);
    out[9] = static_cast<uint8_t>(opcode >> 8);
}

void write_text(uint8_t* out, size_t field, const std::string& text)
{
    // One byte is kept for the terminating zero, so a field of 18 holds 17 bytes of text. The
    // field size must be at least 1, or the subtraction wraps.
    const size_t count = std::min(text.size(), field - 1);
    std::memcpy(out, text.data(), count);
    std::memset(out + count, 0, field - count);
}

}  // namespace

size_t write_artnet_dmx(std::array<uint8_t, artnet_max_dmx_packet>& out, uint16_t port_address, uint8_t sequence,
                        const uint8_t* levels, size_t count)
{
    // Refused before anything is written, so out keeps its old content.
    if (count == 0 || count > artnet_max_levels || port_address > artnet_max_port_address) {
        return 0;
    }
    // Rounds up to even: 3 becomes 4 and 511 becomes 512. As the maximum is itself even, the
    // padding never goes past the array.
    const size_t length = count + (count & 1);
    uint8_t* p = out.data();
    write_header(p, artnet_op_dmx);
    p[10] = 0;
    p[11] = artnet_protocol_version;
    p[12] = sequence;
    p[13] = 0;
    p[14] = static_cast<uint8_t>(port_address & 0xFF);
    p[15] = static_cast<uint8_t>(port_address >> 8);
    // High byte first, unlike the port address above: 512 goes out as 2, 0.
    p[16] = static_cast<uint8_t>(length >> 8);
    p[17] = static_cast<uint8_t>(length & 0xFF);
    std::memcpy(p + artnet_dmx_header_size, levels, count);
    // The caller may reuse its array, as artnet_node does; unwritten, this byte would send a level
    // left from an earlier packet.
    if (length != count) {
        p[artnet_dmx_header_size + count] = 0;
    }
    return artnet_dmx_header_size + length;
}

std::array<uint8_t, artnet_poll_size> build_artnet_poll()
{
    std::array<uint8_t, artnet_poll_size> out{};
    write_header(out.data(), artnet_op_poll);
    out[11] = artnet_protocol_version;
    return out;
}

std::array<uint8_t, artnet_poll_reply_size> build_artnet_poll_reply(const artnet_node_identity& node)
{
    // Starts all zero, so the fields not set below go out as 0.
    std::array<uint8_t, artnet_poll_reply_size> out{};
    uint8_t* p = out.data();
    write_header(p, artnet_op_poll_reply);
    p[10] = static_cast<uint8_t>(node.address >> 24);
    p[11] = static_cast<uint8_t>(node.address >> 16);
    p[12] = static_cast<uint8_t>(node.address >> 8);
    p[13] = static_cast<uint8_t>(node.address);
    p[14] = static_cast<uint8_t>(node.udp_port & 0xFF);
    p[15] = static_cast<uint8_t>(node.udp_port >> 8);
    p[16] = 0;  // firmware version
    p[17] = 1;
    // Together with p[19] and p[190] this gives the port address in three parts; the masks keep
    // each part within its bits.
    p[18] = node.net & 0x7F;
    p[19] = node.subnet & 0x0F;
    p[20] = 0;  // OEM code: unknown
    p[21] = 0xFF;
    p[22] = 0;     // UBEA version
    p[23] = 0xD0;  // status: indicators normal, addresses set from the network or settings
    p[24] = 0;     // ESTA manufacturer code
    p[25] = 0;
    write_text(p + 26, 18, node.short_name);
    write_text(p + 44, 64, node.long_name);
    write_text(p + 108, 64, "#0001 [0000] OK");
    p[172] = 0;  // one port
    p[173] = 1;
    p[174] = 0x80;                           // port 0: DMX, output from the network
    p[182] = node.receiving ? 0x80 : 0x00;   // good output: data transmitted
    p[186] = 0;                              // sw in
    p[190] = node.universe & 0x0F;           // sw out
    p[200] = 0;                              // style: a plain node
    std::memcpy(p + 201, node.mac.data(), node.mac.size());
    // Copies the address bytes written above, so these lines must stay after them.
    p[207] = p[10];  // bind address: this node is the root device
    p[208] = p[11];
    p[209] = p[12];
    p[210] = p[13];
    p[211] = 1;      // bind index
    p[212] = 0x08;   // status 2: 15-bit port addresses
    return out;
}

artnet_packet_kind parse_artnet_packet(const uint8_t* data, size_t size, artnet_dmx_view& dmx)
{
    // The size is tested first because the comparison reads 8 bytes and the opcode the next two.
    if (!data || size < 10 || std::memcmp(data, artnet_id, sizeof artnet_id) != 0) {
        return artnet_packet_kind::not_artnet;
    }
    const uint16_t opcode = static_cast<uint16_t>(data[8] | (data[9] << 8));
    // Has to come before the version check: a reply carries its IP address from byte 10 on, where
    // the other two packets have the version.
    if (opcode == artnet_op_poll_reply) {
        return artnet_packet_kind::poll_reply;
    }
    if (opcode != artnet_op_dmx && opcode != artnet_op_poll) {
        return artnet_packet_kind::other;
    }
    if (size < artnet_header_size) {
        return artnet_packet_kind::malformed;
    }
    const unsigned version = static_cast<unsigned>((data[10] << 8) | data[11]);
    if (version < artnet_protocol_version) {
        return artnet_packet_kind::malformed;
    }
    // The 12 bytes checked so far are enough for a poll; its remaining bytes are not read.
    if (opcode == artnet_op_poll) {
        return artnet_packet_kind::poll;
    }
    if (size < artnet_dmx_header_size) {
        return artnet_packet_kind::malformed;
    }
    const size_t length = static_cast<size_t>((data[16] << 8) | data[17]);
    const uint16_t address = static_cast<uint16_t>(data[14] | (data[15] << 8));
    // The size is at least 18 here, so the subtraction cannot wrap. A datagram of 100 bytes has
    // room for 82 levels, so one claiming 512 is malformed. An odd length is accepted.
    if (length == 0 || length > artnet_max_levels || size - artnet_dmx_header_size < length ||
        address > artnet_max_port_address) {
        return artnet_packet_kind::malformed;
    }
    // The view is filled only once every check has passed; with any other result it is left
    // untouched.
    dmx.port_address = address;
    dmx.sequence = data[12];
    dmx.physical = data[13];
    // Valid only as long as the caller's buffer keeps this datagram.
    dmx.levels = data + artnet_dmx_header_size;
    dmx.count = length;
    return artnet_packet_kind::dmx;
}
