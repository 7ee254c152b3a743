/*
 * Builds file names from the working folder and from the executable's path.
 */
#include "shell/program_path.h"

#include "platform/process.h"

#include <wx/filename.h>

#include <mutex>

wxString make_program_path(const wxString& name)
{
    static std::once_flag once;
    static wxString folder;
    // Captured once, even with several threads calling, so later changes of the working folder
    // have no effect.
    std::call_once(once, [] { folder = wxGetCwd(); });
    return folder + wxFileName::GetPathSeparator() + name;
}

wxString program_file()
{
    return wxString::FromUTF8(platform::executable_path());
}

wxString program_folder()
{
    const std::string path = platform::executable_path();
    // "/opt/a/prog" gives "/opt/a/": the slash itself is kept.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return wxString();
    }
    return wxString::FromUTF8(path.substr(0, slash + 1));
}
