#pragma once
// The DMX device: DMX interfaces and Art-Net. Events: key A 0, key B the channel 1..512.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <cstdint>
#include <string>
#include <utility>

class qel_iodmx : public qel_iobase, public process_wide<qel_iodmx> {
public:
    qel_iodmx() : qel_iobase("dmxmappings") {}
    ~qel_iodmx() override = default;

    std::string type_name() const override { return "DMX"; }
    std::string event_name(int32_t key_a, int32_t key_b) const override;
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override;
};
