#pragma once
// File drop targets of the main window and of dialogs.

#include <wx/dnd.h>
#include <wx/event.h>

wxDECLARE_EVENT(qel_files_dropped, wxCommandEvent);

// Set files among dropped names: those whose name ends in ".qls".
bool is_set_file_name(const wxString& name);

class qel_droptarget : public wxFileDropTarget {
public:
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;
};

class qel_filedroptarget : public wxFileDropTarget {
public:
    qel_filedroptarget() = default;
    explicit qel_filedroptarget(const wxArrayString& names) : files(names) {}
    explicit qel_filedroptarget(wxEvtHandler* target) : receiver(target) {}

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

    wxArrayString files;
    wxEvtHandler* receiver = nullptr;
};
