/*
 * Packs a reply into one OSC bundle with a single message and passes it to the remote link. The
 * arguments are the id (left out when empty), the address, a time tag, then whatever the callback
 * streams in. True means handed over, not received.
 */
#include "compositing/remote_reply.h"

#include "compositing/compositing_seams.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <exception>
#include <vector>

bool send_reply_bundle(const std::string& id, const std::string& address, size_t capacity,
                       const std::function<void(osc::OutboundPacketStream&)>& arguments)
{
    qel_remote_link* remote = remote_link_seam.get();
    if (!remote) {
        return false;
    }
    // Capacity covers the callback's arguments; the rest leaves room for framing, id and address.
    // Outgrowing the buffer makes the stream throw, so nothing is sent and the result is false.
    std::vector<char> buffer(capacity + 256 + id.size() + address.size());
    try {
        osc::OutboundPacketStream stream(buffer.data(), buffer.size());
        stream << osc::BeginBundle(1) << osc::BeginMessage("/qel/reply");
        if (!id.empty()) {
            stream << id.c_str();
        }
        stream << address.c_str() << osc::TimeTag(1);
        arguments(stream);
        stream << osc::EndMessage << osc::EndBundle;
        remote->send_reply(stream.Data(), stream.Size());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
