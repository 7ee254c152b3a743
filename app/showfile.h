#pragma once
// Show files: the member documents of one show ("*.qelshowfile"), loaded with one command.

#include <wx/string.h>

#include <string>
#include <vector>

// The members a show file names, in the order the file keeps them; a missing element or
// attribute gives an empty path.
struct showfile_members {
    wxString set, preload, playlist, keystone, midi, dmx, keyboard;
};

// Reads the members of a show file; false when it cannot be read or parsed.
bool read_showfile(const wxString& name, showfile_members& members);

// Opens a show file, a set file (a name ending in "qls") or a packed show document (ending in
// "qel", into the editor's packed show document); an empty name opens "defaultshowfile" under
// "/windows/misc/" when that is set. A missing or unparsable show file opens nothing, quietly; a
// member that does not load is reported by its own document.
void load_showfile(const wxString& name);
