#pragma once
#include "shell/qel_seam.h"

#include <wx/string.h>

// The main window title for the given document name: brand, product, version, the branding
// suffix and the document name.
wxString make_window_title(const wxString& document_name);

// The branding suffix, read from "branding.txt" beside the program on the first call.
wxString read_branding_file();

// Reads a branding file: when it holds exactly "tarvel" (no line break), switches the branded
// title on in the configuration and returns "tarvel"; otherwise returns an empty text and leaves
// the setting alone. A missing or unreadable file counts as empty.
wxString read_branding_suffix(const wxString& path);

// The main window's title as documents report to it; the application fills the seam at start, and
// while it is empty (tests, companions) reports go nowhere.
class qel_window_title {
public:
    virtual ~qel_window_title() = default;
    // The current show document's name, shown in the title.
    virtual void set_document(const wxString& name) = 0;
    // " " (saved) or "*" (modified) behind the document name.
    virtual void set_modified(bool saved) = 0;
};
extern qel_seam<qel_window_title> window_title_seam;
