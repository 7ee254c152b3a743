#pragma once
// The TUIO device: multi-touch surfaces speaking TUIO 1.1 cursors ("/tuio/2Dcur") on the OSC
// receive port drive widgets through the ordinary mapping lines ("tuiomappings").
//
// Each finger is a tap: the n-th session of the latest "alive" message is tap n. For each tap
// below "max_tap_count" under "/io/tuio" (default 5, read at construction) and each cursor value
// x, y, X, Y, m (position, velocity, motion acceleration) there is one event named
// "2Dcur_Tap<nn>_<value>" with the keys (tap, value index 0..4). A "set" message enters its
// cursor's values. The device has no socket or thread of its own: the OSC hub hands it the
// messages on the GUI thread.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace osc {
class ReceivedMessage;
}

class qel_iotuio : public qel_iobase, public process_wide<qel_iotuio> {
public:
    qel_iotuio();
    ~qel_iotuio() override = default;

    std::vector<std::string> list_event_names() override { return event_names; }
    std::string type_name() const override { return "TUIO"; }
    // The registered name of the pair; empty for a pair never registered.
    std::string event_name(int32_t key_a, int32_t key_b) const override;
    // The registered pair of the name; (-33, -33) for a name never registered.
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override;

    // A message whose address contains "/tuio", read from its first argument: "alive" with the
    // session ids numbers the taps, "set" with a session id and the profile's values enters them.
    // Malformed "set" messages are reported and enter the values before the fault.
    void receive_message(const osc::ReceivedMessage& message);

private:
    void build_event_names();

    std::map<std::string, std::pair<int32_t, int32_t>> name_to_keys;
    std::map<std::pair<int32_t, int32_t>, std::string> keys_to_name;
    // Profile name to its fields, "s" (the session id) first.
    std::map<std::string, std::vector<std::string>> profiles;
    std::vector<std::string> event_names;
    std::map<int32_t, int> session_taps;
};
