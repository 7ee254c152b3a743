/*
 * Turns dropped files into UTF-8 paths and passes them on together, so the grid is rebuilt once.
 */
#include "framepress/qelse_droptarget.h"

#include "framepress/qelse_frame.h"

bool qelse_droptarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names)
{
    std::vector<std::string> paths;
    for (const wxString& name : names) {
        paths.push_back(std::string(name.utf8_str()));
    }
    frame->add_jobs(paths);
    return true;
}
