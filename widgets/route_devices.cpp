#include "widgets/route_devices.h"

namespace {

route_device_reader& reader_in_place()
{
    static route_device_reader reader = nullptr;
    return reader;
}

}  // namespace

void set_route_device_reader(route_device_reader reader)
{
    reader_in_place() = reader;
}

double read_route_device(route_device device, int key_a, int key_b)
{
    const route_device_reader reader = reader_in_place();
    return reader ? reader(device, key_a, key_b) : -33.0;
}
