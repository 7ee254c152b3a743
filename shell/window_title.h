#pragma once
#include <wx/string.h>

#include <functional>

// The main window title for the given document name: brand, product, version, the branding
// suffix and the document name.
wxString make_window_title(const wxString& document_name);

// The branding suffix, read from "branding.txt" beside the program on the first call.
wxString read_branding_file();

// Reads a branding file: when it holds exactly "tarvel" (no line break), switches the branded
// title on in the configuration and returns "tarvel"; otherwise returns an empty text and leaves
// the setting alone. A missing or unreadable file counts as empty.
wxString read_branding_suffix(const wxString& path);

// The main window's title as documents report to it: the application fills these at start; an
// empty one does nothing (tests, companions).
struct window_title_services {
    // The current show document's name, shown in the title.
    std::function<void(const wxString& name)> set_document;
    // " " (saved) or "*" (modified) behind the document name.
    std::function<void(bool saved)> set_modified;
};
window_title_services& title_services();
