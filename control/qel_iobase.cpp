#include "control/qel_iobase.h"

#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iowii.h"
#include "widgets/route_devices.h"

#include <algorithm>
#include <vector>

namespace {
// GUI thread only.
std::vector<qel_iobase*>& devices()
{
    static std::vector<qel_iobase*> list;
    return list;
}

// What route formulas read of the devices.
double read_for_routes(route_device device, int key_a, int key_b)
{
    qel_iobase* found = nullptr;
    switch (device) {
    case route_device::midi:
        found = qel_iomidi::instance();
        break;
    case route_device::keyboard:
        found = qel_iokeyboard::instance();
        break;
    case route_device::wii:
        found = qel_iowii::instance();
        break;
    case route_device::dmx:
        found = qel_iodmx::instance();
        break;
    }
    return found ? found->get_value(key_a, key_b) : -33.0;
}
}  // namespace

qel_iobase::qel_iobase()
{
    devices().push_back(this);
    set_route_device_reader(read_for_routes);
}

qel_iobase::~qel_iobase()
{
    auto& list = devices();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void tick_io_devices()
{
    const std::vector<qel_iobase*> snapshot = devices();
    for (qel_iobase* device : snapshot) {
        device->tick();
    }
}
