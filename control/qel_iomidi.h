#pragma once
// The MIDI device: MIDI input, output and time code. Events: key A the channel 0..15, key B the
// note or controller number.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <cstdint>
#include <string>
#include <utility>

class qel_iomidi : public qel_iobase, public process_wide<qel_iomidi> {
public:
    qel_iomidi() : qel_iobase("midimappings") {}
    ~qel_iomidi() override = default;

    std::string type_name() const override { return "Midi"; }
    std::string event_name(int32_t key_a, int32_t key_b) const override;
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override;

    // A complete time code received over OSC ("/qel/midi"): four 32-bit words. Time code is not
    // decoded yet; the first call says so in the log.
    void receive_packed_mtc(const uint32_t words[4]);
};
