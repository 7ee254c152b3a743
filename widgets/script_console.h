#pragma once
// Where the script handles print their lines: the script console window, which belongs to the
// dialogs folder above the toolkit and is put in place at start. Until then the lines go to the
// program log. GUI thread only.

#include <wx/string.h>

using script_console_printer = void (*)(const wxString& text);

void set_script_console_printer(script_console_printer printer);
// Prints the text as one line of the script console.
void print_to_script_console(const wxString& text);
