#pragma once
// The TUIO device: touch surfaces. Every OSC message whose address holds "/tuio" comes here from
// the OSC hub. Until the device decodes TUIO cursors, it counts what it receives and says once in
// the log that TUIO input is not available yet.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <cstdint>
#include <string>
#include <utility>

namespace osc {
class ReceivedMessage;
}

class qel_iotuio : public qel_iobase, public process_wide<qel_iotuio> {
public:
    qel_iotuio() : qel_iobase("tuiomappings") {}
    ~qel_iotuio() override = default;

    std::string type_name() const override { return "TUIO"; }
    // The device's event names come with the device itself; until then no event has a name.
    std::string event_name(int32_t key_a, int32_t key_b) const override { return "---"; }
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override
    {
        return {io_no_key, io_no_key};
    }

    // GUI thread: one message of the OSC hub.
    void receive_message(const osc::ReceivedMessage& message);
    uint64_t messages_received() const { return received; }

private:
    uint64_t received = 0;
};
