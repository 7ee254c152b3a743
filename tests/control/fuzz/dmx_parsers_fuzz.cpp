// libFuzzer target for what the DMX device reads from outside: Art-Net packets (through the node,
// which parses, filters and answers polls) and the byte stream of an Enttec widget, fed in pieces
// whose sizes the input chooses. Every message found must stay within its limits.
#include "control/artnet_node.h"
#include "control/enttec_message_parser.h"

#include <cstdlib>
#include <cstring>

namespace {

class null_sender : public artnet_datagram_sender {
public:
    bool send_datagram(const uint8_t* data, size_t size, uint32_t, uint16_t) override
    {
        if (size == 0 || size > 600 || !data) {
            std::abort();
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Art-Net: the whole input as one datagram, for a node whose universe the input's second byte
    // names (so matching universes are reached).
    static null_sender sender;
    artnet_node_settings settings;
    settings.interface_address = 0x0A000001;
    settings.port_address = size > 1 ? data[1] : 0;
    artnet_node node(settings, sender, [](const uint8_t* levels) {
        volatile uint8_t last = levels[511];
        (void)last;
    });
    node.receive(data, size, 0x0A000002, 6454, artnet_node::clock::now());
    artnet_dmx_view dmx;
    if (parse_artnet_packet(data, size, dmx) == artnet_packet_kind::dmx) {
        if (dmx.count == 0 || dmx.count > 512 || dmx.levels + dmx.count > data + size) {
            std::abort();
        }
    }

    // Enttec: the input as a stream, in pieces sized by its own bytes.
    enttec_message_parser parser;
    size_t at = 0;
    while (at < size) {
        const size_t piece = 1 + data[at] % 64;
        const size_t take = piece < size - at ? piece : size - at;
        parser.feed(data + at, take, [](const enttec_message_parser::message& m) {
            if (m.data.size() > enttec_max_data) {
                std::abort();
            }
            const uint8_t* levels = nullptr;
            size_t count = 0;
            if (m.label == enttec_label_received_dmx && enttec_received_levels(m.data, levels, count) &&
                (count > 512 || levels + count > m.data.data() + m.data.size())) {
                std::abort();
            }
        });
        at += take;
    }
    return 0;
}
