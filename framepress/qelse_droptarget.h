#pragma once
// Movie files dropped on the job grid become jobs of the window.

#include <wx/dnd.h>

class qelse_frame;

class qelse_droptarget : public wxFileDropTarget {
public:
    explicit qelse_droptarget(qelse_frame* window) : frame(window) {}

    // Appends one Waiting job per file; always accepts the drop.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

private:
    qelse_frame* frame;
};
