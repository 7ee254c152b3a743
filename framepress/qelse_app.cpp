/*
 * Brings the program up, with the working directory set before the window is built.
 */
#include "framepress/qelse_app.h"

#include "framepress/qelse_droptarget.h"
#include "framepress/qelse_frame.h"
#include "shell/program_path.h"

#include <wx/filefn.h>
#include <wx/scrolwin.h>

bool qelse_app::OnInit()
{
    // The base class handles the command line; false ends the program before any window exists.
    if (!wxApp::OnInit()) {
        return false;
    }
    const wxString folder = program_folder();
    if (!folder.empty()) {
        wxSetWorkingDirectory(folder);
    }
    qelse_frame* frame = new qelse_frame;
    SetTopWindow(frame);
    frame->job_panel()->SetDropTarget(new qelse_droptarget(frame));
    frame->Show();
    return true;
}
