/*
 * Stores the names from each drop before raising qel_files_dropped, so the receiver's handler
 * reads the current ones.
 */
#include "shell/qel_filedroptarget.h"

wxDEFINE_EVENT(qel_files_dropped, wxCommandEvent);

bool qel_filedroptarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names)
{
    files = names;
    if (receiver) {
        wxCommandEvent event(qel_files_dropped, -1);
        receiver->ProcessEvent(event);
    }
    return true;
}
