#pragma once
// A drop target for dialogs: it keeps the names of the files dropped last and tells its receiver
// (a window) with a qel_files_dropped command event. GUI thread only.

#include <wx/dnd.h>
#include <wx/event.h>

wxDECLARE_EVENT(qel_files_dropped, wxCommandEvent);

class qel_filedroptarget : public wxFileDropTarget {
public:
    qel_filedroptarget() = default;
    explicit qel_filedroptarget(const wxArrayString& names) : files(names) {}
    explicit qel_filedroptarget(wxEvtHandler* target) : receiver(target) {}

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

    wxArrayString files;
    wxEvtHandler* receiver = nullptr;
};
