#pragma once
// Pointer and dialog positions. GUI thread only.

#include <wx/gdicmn.h>
#include <wx/string.h>

class qel_config;
class wxDialog;

// The pointer's position on the main canvas in pixels: x from the left, y from the bottom
// (canvas_height minus the distance from the top). (0, 0) while there is no main canvas. It comes
// from the canvas's mouse events (note_pointer_position); only before the first of them is the
// X server asked where the pointer is.
wxPoint get_mouse_position();
// The main canvas notes where each of its mouse events happened, in window pixels from the top left.
void note_pointer_position(int x, int y);

// Where the dialog of that name opens: the main frame's position while the Control key is held,
// else "posx", "posy" under "/dialog" + name + "/" (default 50 each).
wxPoint get_dialog_position(const wxString& name);
// Keeps the place a dialog of that name was left at, for get_dialog_position.
void store_dialog_position(qel_config& config, const wxString& name, const wxPoint& position);

// The dialog that holds the keyboard focus when it runs modally: the top-level window above the
// focused window, when that is a modal dialog; else null.
wxDialog* find_focused_modal_dialog();
