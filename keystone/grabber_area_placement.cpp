/*
 * Copies a grabber's size, centre and two opposite corners into a plain grabber_area and back
 * again. Both directions use the same two pivots, so an unchanged area puts the same corners back.
 * A grabber without its four pivots still exchanges size and centre.
 */
#include "keystone/grabber_area_placement.h"

#include "keystone/qel_keystone2grabber.h"
#include "keystone/qel_keystone2pivot.h"

namespace {
bool grabber_has_corners(const qel_keystone2grabber& grabber)
{
    return grabber.pivots.size() == 4 && grabber.pivots[0].get() && grabber.pivots[1].get() &&
           grabber.pivots[2].get() && grabber.pivots[3].get();
}
}  // namespace

grabber_area current_grabber_area(qel_keystone2grabber& grabber)
{
    grabber_area area;
    grabber.get_grab_size(area.width, area.height);
    area.centre_x = grabber.x;
    area.centre_y = grabber.y;
    // Without four pivots the corners keep the defaults of grabber_area.
    if (grabber_has_corners(grabber)) {
        area.corner1_x = grabber.pivots[1]->x;
        area.corner1_y = grabber.pivots[1]->y;
        area.corner2_x = grabber.pivots[2]->x;
        area.corner2_y = grabber.pivots[2]->y;
    }
    return area;
}

void place_grabber_area(qel_keystone2grabber& grabber, const grabber_area& area)
{
    // The qualified name calls the base version even when a derived grabber overrides it.
    grabber.qel_keystone2grabber::set_grab_size(area.width, area.height);
    grabber.x = float(area.centre_x);
    grabber.y = float(area.centre_y);
    if (!grabber_has_corners(grabber)) {
        return;
    }
    qel_keystone2pivot& p0 = *grabber.pivots[0];
    qel_keystone2pivot& p1 = *grabber.pivots[1];
    qel_keystone2pivot& p2 = *grabber.pivots[2];
    qel_keystone2pivot& p3 = *grabber.pivots[3];
    p1.x = float(area.corner1_x);
    p1.y = float(area.corner1_y);
    p2.x = float(area.corner2_x);
    p2.y = float(area.corner2_y);
    // For p1 (-0.2, 0.3) and p2 (0.2, -0.3), p0 becomes (-0.2, -0.3) and p3 (0.2, 0.3).
    p0.x = p1.x;
    p0.y = p2.y;
    p3.x = p2.x;
    p3.y = p1.y;
}
