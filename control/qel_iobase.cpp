#include "control/qel_iobase.h"

#include <algorithm>
#include <vector>

namespace {
// GUI thread only.
std::vector<qel_iobase*>& devices()
{
    static std::vector<qel_iobase*> list;
    return list;
}
}  // namespace

qel_iobase::qel_iobase()
{
    devices().push_back(this);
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
