#pragma once
#include <wx/string.h>

// The main window title for the given document name: brand, product, version, the branding
// suffix and the document name.
wxString make_window_title(const wxString& document_name);

// The branding suffix, read from "branding.txt" beside the program on the first call.
wxString read_branding_file();
