#include "shell/app/qel_droptarget.h"

wxDEFINE_EVENT(qel_files_dropped, wxCommandEvent);

bool is_set_file_name(const wxString& name)
{
    return name.EndsWith(".qls");
}

bool qel_droptarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString&)
{
    // Set files (is_set_file_name) load as sets and everything else opens as media at the drop
    // point, once the set document and the media manager take files.
    return false;
}

bool qel_filedroptarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names)
{
    files = names;
    if (receiver) {
        wxCommandEvent event(qel_files_dropped, -1);
        receiver->ProcessEvent(event);
    }
    return true;
}
