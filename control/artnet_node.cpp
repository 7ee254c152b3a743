/*
 * Filters incoming datagrams down to the DMX frames worth passing on, and numbers the outgoing
 * ones. receive drops the node's own packets, answers polls at once through the sender, and checks
 * universe and sequence before it updates its state and calls on_dmx. It takes no lock for that
 * state, so only one thread may call it at a time. send_dmx keeps its own state under send_lock;
 * the two share just the constant settings, the sender and the atomics.
 */
#include "control/artnet_node.h"

#include <cstring>

namespace {

// A sender that has been silent this long may have started its numbering again.
constexpr std::chrono::milliseconds sequence_window(1000);

}  // namespace

artnet_node::artnet_node(artnet_node_settings settings, artnet_datagram_sender& sender, dmx_handler on_dmx)
    : node_settings(std::move(settings)), sender(sender), on_dmx(std::move(on_dmx))
{
}

bool artnet_node::in_sequence(uint8_t sequence, clock::time_point now)
{
    // Nothing can be compared when this packet or the last one is unnumbered (0), or when none was
    // taken yet; after a long enough silence the old number no longer counts.
    if (sequence == 0 || !taken_any || last_sequence == 0 || now - last_taken > sequence_window) {
        return true;
    }
    // Ahead of the last one within half the range of numbers, counting round from 255 to 1.
    const int ahead = (static_cast<int>(sequence) - static_cast<int>(last_sequence) + 255) % 255;
    // Last 250 and now 3 gives (3 - 250 + 255) % 255 = 8, taken. The same number again gives 0,
    // and 9 after 10 gives 254; both are dropped.
    return ahead > 0 && ahead < 128;
}

void artnet_node::receive(const uint8_t* data, size_t size, uint32_t sender_address, uint16_t sender_port,
                          clock::time_point now)
{
    // Broadcasts come back to the socket that sent them. Address and port must both match, so
    // another program on this machine using a different port is still heard.
    if (sender_address == node_settings.interface_address && sender_port == node_settings.udp_port) {
        count.own_packets.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    artnet_dmx_view dmx;
    switch (parse_artnet_packet(data, size, dmx)) {
    case artnet_packet_kind::dmx:
        break;
    case artnet_packet_kind::poll: {
        artnet_node_identity identity;
        identity.address = node_settings.interface_address;
        identity.udp_port = node_settings.udp_port;
        identity.short_name = node_settings.short_name;
        identity.long_name = node_settings.long_name;
        // A port address of 0x0123 splits into net 1, sub-net 2 and universe 3.
        identity.net = static_cast<uint8_t>(node_settings.port_address >> 8);
        identity.subnet = static_cast<uint8_t>((node_settings.port_address >> 4) & 0x0F);
        identity.universe = static_cast<uint8_t>(node_settings.port_address & 0x0F);
        identity.receiving = receiving.load(std::memory_order_relaxed);
        identity.mac = node_settings.mac;
        const auto reply = build_artnet_poll_reply(identity);
        if (sender.send_datagram(reply.data(), reply.size(), sender_address, sender_port)) {
            count.polls_answered.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    case artnet_packet_kind::malformed:
        count.malformed.fetch_add(1, std::memory_order_relaxed);
        return;
    default:
        return;
    }
    if (dmx.port_address != node_settings.port_address) {
        count.other_universe.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!in_sequence(dmx.sequence, now)) {
        count.out_of_order.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Only a taken packet moves these. Rejected ones do not renew last_taken, so a sender that
    // restarted its numbering gets through once the window has passed, even if it never paused.
    last_sequence = dmx.sequence;
    last_taken = now;
    taken_any = true;
    // The levels point into the caller's buffer, hence the copy. The parser caps the count at 512,
    // so the remainder cannot wrap; a frame of 100 levels clears the other 412.
    std::memcpy(levels.data(), dmx.levels, dmx.count);
    std::memset(levels.data() + dmx.count, 0, levels.size() - dmx.count);
    receiving.store(true, std::memory_order_relaxed);
    count.dmx_taken.fetch_add(1, std::memory_order_relaxed);
    if (on_dmx) {
        // The handler gets the node's own array, which the next frame overwrites; it must copy
        // what it wants to keep.
        on_dmx(levels.data());
    }
}

bool artnet_node::send_dmx(uint16_t port_address, const uint8_t* levels_out, size_t count_out)
{
    // Must precede the indexing below: 0x7FFF is the last of the 32768 entries.
    if (port_address > artnet_max_port_address) {
        return false;
    }
    // Held through the sending too, since all universes share one packet buffer and the numbers
    // should leave in order.
    std::lock_guard<std::mutex> guard(send_lock);
    uint8_t& sequence = next_sequence[port_address];
    // Runs 1 to 255 and back to 1, leaving out 0, which means unnumbered. A failed send still uses
    // up its number.
    sequence = static_cast<uint8_t>(sequence == 255 ? 1 : sequence + 1);
    const size_t size = write_artnet_dmx(packet, port_address, sequence, levels_out, count_out);
    if (size == 0 || !sender.send_datagram(packet.data(), size, node_settings.destination, node_settings.udp_port)) {
        return false;
    }
    count.dmx_sent.fetch_add(1, std::memory_order_relaxed);
    return true;
}

artnet_node::statistics artnet_node::counters() const
{
    // The counters are read one by one, so together they need not show a single instant.
    statistics s;
    s.dmx_taken = count.dmx_taken.load(std::memory_order_relaxed);
    s.other_universe = count.other_universe.load(std::memory_order_relaxed);
    s.out_of_order = count.out_of_order.load(std::memory_order_relaxed);
    s.own_packets = count.own_packets.load(std::memory_order_relaxed);
    s.malformed = count.malformed.load(std::memory_order_relaxed);
    s.polls_answered = count.polls_answered.load(std::memory_order_relaxed);
    s.dmx_sent = count.dmx_sent.load(std::memory_order_relaxed);
    return s;
}
