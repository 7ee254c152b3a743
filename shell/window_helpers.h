#pragma once
// Pointer and dialog positions. GUI thread only.

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxDialog;

// The pointer's position on the main canvas in pixels: x from the left, y from the bottom
// (canvas_height minus the distance from the top). (0, 0) while there is no main canvas.
wxPoint get_mouse_position();

// Where the dialog of that name opens: the main frame's position while the Control key is held,
// else "posx", "posy" under "/dialog" + name + "/" (default 50 each).
wxPoint get_dialog_position(const wxString& name);

// The dialog that holds the keyboard focus when it runs modally: the top-level window above the
// focused window, when that is a modal dialog; else null.
wxDialog* find_focused_modal_dialog();
