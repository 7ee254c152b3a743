#pragma once
// Replies of tracks, layers, clips and the renderer to remote requests: one OSC bundle, time tag 1
// (immediately), holding one message "/qel/reply" with the request's id (when it has one), the
// request's address and a time-tag argument 1, followed by the caller's own arguments. Sent through
// the remote-control hub's reply channel (the remote-link seam); nothing is sent while the seam is
// empty.

#include <cstddef>
#include <functional>
#include <string>

namespace osc {
class OutboundPacketStream;
}

// `capacity` bytes hold the whole packet; a packet that does not fit is not sent (false).
bool send_reply_bundle(const std::string& id, const std::string& address, size_t capacity,
                       const std::function<void(osc::OutboundPacketStream&)>& arguments);
