#include "control/qel_iomidi.h"

#include "shell/log.h"
#include "widgets/qel_remote_address.h"

#include <atomic>

std::string qel_iomidi::event_name(int32_t key_a, int32_t key_b) const
{
    if (key_a == io_no_key && key_b == io_no_key) {
        return "--/--";
    }
    return std::to_string(key_a) + "/" + std::to_string(key_b);
}

std::pair<int32_t, int32_t> qel_iomidi::parse_event_name(const std::string& name) const
{
    // Split at '/', empty pieces skipped, as addresses are.
    qel_address_tokens pieces(name);
    int32_t channel = 0;
    int32_t number = 0;
    if (pieces.count() != 2 || !parse_io_number(pieces.next(), channel) || !parse_io_number(pieces.next(), number)) {
        return {io_no_key, io_no_key};
    }
    return {channel, number};
}

void qel_iomidi::receive_packed_mtc(const uint32_t words[4])
{
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true)) {
        log_string("MIDI time code over OSC (\"/qel/midi\") is not available yet");
    }
}
