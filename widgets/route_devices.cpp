/*
 * Forwards each device read to whatever object the seam holds at that moment.
 */
#include "widgets/route_devices.h"

qel_seam<qel_route_devices> route_devices_seam("route devices");

double read_route_device(route_device device, int key_a, int key_b)
{
    qel_route_devices* devices = route_devices_seam.get();
    // A formula gets -33.0, not an error, while the seam is empty.
    return devices ? devices->read(device, key_a, key_b) : route_device_absent;
}
