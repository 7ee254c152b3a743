#pragma once
#include <wx/string.h>

// The working folder as it was at the first call (the program's folder after early start-up),
// a path separator, then the name.
wxString make_program_path(const wxString& name);

// The folder of the running program file, with a trailing separator; empty when unknown.
wxString program_folder();
// The running program file's full name; empty when unknown.
wxString program_file();
