#pragma once
// The message framing of Enttec DMX USB Pro widgets: byte 0x7E, a label, the data length (low byte
// first), the data, byte 0xE7. Building a message and finding messages in the bytes a widget sends,
// with no port: enttec_pro_widget carries them.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t enttec_start_byte = 0x7E;
constexpr uint8_t enttec_end_byte = 0xE7;

enum enttec_label : uint8_t {
    enttec_label_parameters = 3,      // request (to the widget) and reply (5 bytes)
    enttec_label_received_dmx = 5,    // from the widget: status, start code, levels
    enttec_label_send_dmx = 6,        // to the widget: start code 0 and the levels
    enttec_label_receive_on_change = 8,
    enttec_label_serial_number = 10,  // request and reply (4 bytes)
};

// The longest data this side accepts from a widget: a status byte, a start code and 512 levels.
constexpr size_t enttec_max_data = 514;

// A whole message for the label and data (at most 600 bytes of data; more is cut off).
std::vector<uint8_t> build_enttec_message(uint8_t label, const uint8_t* data, size_t size);

// Finds the messages in a stream of bytes, fed in whatever pieces they arrive. Bytes before a start
// byte are skipped; a message that declares more than enttec_max_data bytes or does not end with the
// end byte is dropped and the search goes on from the byte after its start byte.
class enttec_message_parser {
public:
    struct message {
        uint8_t label = 0;
        std::vector<uint8_t> data;
    };

    // Feeds bytes; for every complete message calls found(const message&). Returns the number of
    // bytes that were skipped or dropped.
    template <class Found>
    size_t feed(const uint8_t* bytes, size_t size, Found found)
    {
        buffer.insert(buffer.end(), bytes, bytes + size);
        size_t dropped = 0;
        while (next(dropped)) {
            found(current);
        }
        return dropped;
    }

    // Forgets bytes of a message begun.
    void reset() { buffer.clear(); }

private:
    // Takes the next whole message out of the buffer into current; false when the buffer holds
    // none yet (what may still become one stays).
    bool next(size_t& dropped);

    std::vector<uint8_t> buffer;
    message current;
};

// The levels of a received DMX message (label 5): false when the data is shorter than status and
// start code, or the start code is not 0 (no dimmer data). levels gets up to 512 of them.
bool enttec_received_levels(const std::vector<uint8_t>& data, const uint8_t*& levels, size_t& count);
