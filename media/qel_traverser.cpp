/*
 * Collects the files of one folder that match a mask while wxDir walks it, and lets the walk go on
 * after each file; with a null list the files are only counted.
 */
#include "media/qel_traverser.h"

#include "shell/load_progress.h"

#include <wx/filename.h>
#include <wx/intl.h>

int qel_traverser::file_counter = 1;
float qel_traverser::progress = 0.0f;
float qel_traverser::progress_step = 0.0f;

qel_traverser::qel_traverser(wxArrayString* list, const wxString& mask) : list(list), mask(mask.Lower())
{
    file_counter = 1;
    progress = 0.0f;
    progress_step = 0.0f;
}

wxDirTraverseResult qel_traverser::OnFile(const wxString& file_name)
{
    const int n = file_counter++;
    if (n % 400 == 0) {
        progress_set_text2(wxGetTranslation("Check File: ") + file_name.AfterLast(wxFileName::GetPathSeparator()));
        // With a progress_step of 0.0005, the 400th file moves the bar from 0 to 0.2.
        progress = progress_step * 400.0f + progress;
        progress_set_fraction2(progress);
    }
    if (list && wxMatchWild(mask, file_name.Lower(), false)) {
        list->Add(file_name);
    }
    return wxDIR_CONTINUE;
}

wxDirTraverseResult qel_traverser::OnDir(const wxString&)
{
    return wxDIR_IGNORE;
}
