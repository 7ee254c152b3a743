#pragma once
// Where the canvases send key presses and releases: the keyboard device of the IO system, which
// puts its receiver here when it starts and takes it away when it goes. GUI thread only.

#include <functional>

class wxKeyEvent;

// pressed is 1 for a key going down, 0 for a key coming up.
using key_receiver = std::function<void(wxKeyEvent& event, int pressed)>;

// An empty receiver removes the one there is.
void set_key_receiver(key_receiver receiver);
bool has_key_receiver();
// Hands the event to the receiver; false when there is none.
bool deliver_key(wxKeyEvent& event, int pressed);
