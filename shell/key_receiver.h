#pragma once
// Where the canvases send key presses and releases: the keyboard device of the IO system, which the
// program reaches through the seam while the device exists. GUI thread only.

#include "shell/qel_seam.h"

class wxKeyEvent;

class qel_key_receiver {
public:
    virtual ~qel_key_receiver() = default;
    // pressed is 1 for a key going down, 0 for a key coming up; false when nobody took the key.
    virtual bool receive_key(wxKeyEvent& event, int pressed) = 0;
};
extern qel_seam<qel_key_receiver> key_receiver_seam;

// Hands the event to the receiver; false when there is none or it did not take the key.
bool deliver_key(wxKeyEvent& event, int pressed);
