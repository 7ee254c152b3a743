#pragma once
// The file drop target of the main window.

#include <wx/dnd.h>
#include <wx/event.h>

// Set files among dropped names: those whose name ends in ".qls".
bool is_set_file_name(const wxString& name);

class qel_droptarget : public wxFileDropTarget {
public:
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;
};
