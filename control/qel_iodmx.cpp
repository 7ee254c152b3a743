#include "control/qel_iodmx.h"

std::string qel_iodmx::event_name(int32_t key_a, int32_t key_b) const
{
    return key_b == io_no_key ? "---" : std::to_string(key_b);
}

std::pair<int32_t, int32_t> qel_iodmx::parse_event_name(const std::string& name) const
{
    int32_t channel = 0;
    if (!parse_io_number(name, channel)) {
        return {io_no_key, io_no_key};
    }
    return {0, channel};
}
