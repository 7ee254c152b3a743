#pragma once
// Between a grabber and its settings dialog (dialogs/qel_dialog_grabbersettings.h): the grab
// size and area as the dialog shows them, and the dialog's answer put back. The area is the
// grabber's translation and its corner pivots p1 (the second pivot) and p2 (the third).

#include "dialogs/qel_dialog_grabbersettings.h"

class qel_keystone2grabber;

grabber_area current_grabber_area(qel_keystone2grabber& grabber);
// Sets the size through the base grabber's set_grab_size, the translation and p1, p2; p0 and p3
// follow them (the grabber is drawn upright).
void place_grabber_area(qel_keystone2grabber& grabber, const grabber_area& area);
