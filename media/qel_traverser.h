#pragma once
// The folder file collector: walked over one folder by wxDir::Traverse, it lists the full path of
// every file whose lower-case path matches a wildcard mask ("*" any run, "?" one character; the
// whole path must match), keeps the path's own letters, enters no sub-folder, and every 400th file
// shows "Check File: " and the file's name in the load progress window's second line and moves its
// second bar on by 400 steps. The counter and the progress belong to the class: one walk at a time.

#include <wx/arrstr.h>
#include <wx/dir.h>
#include <wx/string.h>

class qel_traverser : public wxDirTraverser {
public:
    // Stores the list (the caller's) and the mask in lower case; resets the counter to 1 and the
    // progress and its step to 0. The caller sets progress_step after construction.
    qel_traverser(wxArrayString* list, const wxString& mask);
    wxDirTraverseResult OnFile(const wxString& file_name) override;
    // Sub-folders are not entered.
    wxDirTraverseResult OnDir(const wxString& folder_name) override;

    wxArrayString* list;
    wxString mask;

    // Files seen so far + 1.
    static int file_counter;
    // The fraction the progress window shows.
    static float progress;
    // The fraction one file stands for.
    static float progress_step;
};
