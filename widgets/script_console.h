#pragma once
// Where the script handles print their lines: the script console window, which belongs to the
// dialogs folder above the toolkit and which the program puts in the seam at start. While it is
// empty the lines go to the program log. GUI thread only.

#include "shell/qel_seam.h"

#include <wx/string.h>

class qel_script_console {
public:
    virtual ~qel_script_console() = default;
    // Prints the text as one line of the console.
    virtual void print(const wxString& text) = 0;
};
extern qel_seam<qel_script_console> script_console_seam;

// Prints the text as one line of the script console.
void print_to_script_console(const wxString& text);
