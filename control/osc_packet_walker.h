#pragma once
// Takes a received OSC 1.0 packet apart before anything reads it. Every part is checked against
// the bytes that are really there: the address and type-tag strings end inside the message, every
// argument's data fits its type tag (strings end, blob sizes fit, arrays are balanced), every
// padding byte is zero (so the library finds each part where it was checked), and nothing is left
// over after the last argument; a bundle starts with "#bundle" and a time tag, and its
// element sizes add up to its length. Only checked messages reach the OSC library's views, which
// then never read past a packet's end.
//
// A bundle is walked in packet order, nested bundles inside it recursively (time tags are
// ignored: every message is handed on at once). The element sizes of a bundle are checked before
// any of its messages is handed on; a message or nested bundle that is malformed ends the walk at
// that element, so the messages before it have been handed on and the rest of the packet is
// dropped. Bundles nest at most max_depth deep.
//
// Plain logic, no sockets: any thread.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace osc {
class ReceivedMessage;
}

class osc_packet_walker {
public:
    static constexpr int max_depth = 16;

    struct result {
        // Messages handed to the visitor.
        size_t messages = 0;
        // The packet, or a part of it, was malformed; its walk ended there.
        bool malformed = false;
    };

    using visitor = std::function<void(const osc::ReceivedMessage& message)>;

    // Walks the packet, handing every well-formed message to visit in packet order. Exceptions
    // thrown by visit pass through.
    static result walk(const char* data, size_t size, const visitor& visit);

    // Whether the bytes are one well-formed message (not a bundle).
    static bool is_well_formed_message(const char* data, size_t size);
};
