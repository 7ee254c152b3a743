/*
 * Builds the main window's title from fixed product texts and the document name, in one of two
 * forms chosen by a configuration flag that the branding file can switch on.
 */
#include "shell/window_title.h"

#include "shell/program_path.h"
#include "shell/qel_config.h"

#include <wx/ffile.h>
#include <wx/filename.h>

#include <mutex>

wxString read_branding_suffix(const wxString& path)
{
    wxString text;
    if (wxFileName::FileExists(path)) {
        wxFFile file(path, "rb");
        if (file.IsOpened()) {
            file.ReadAll(&text, wxConvAuto());
        }
    }
    if (text != "tarvel") {
        return wxString();
    }
    singleton_ref<qel_config> config;
    config->set_int("/windows/branding", "tarvel_branding", 1);
    return text;
}

wxString read_branding_file()
{
    static std::once_flag once;
    static wxString suffix;
    // Later changes to the file go unnoticed until the program restarts; threads arriving during
    // the first read wait for it.
    std::call_once(once, [] { suffix = read_branding_suffix(make_program_path("branding.txt")); });
    return suffix;
}

wxString make_window_title(const wxString& document_name)
{
    // Must come before the flag is read: the first call may set it, and the first title would
    // otherwise miss the change.
    const wxString suffix = read_branding_file();
    bool branded = false;
    {
        singleton_ref<qel_config> config;
        branded = config->get_bool("/windows/branding", "tarvel_branding", false);
    }
    wxString title;
    if (branded) {
        title = wxString("Lumora by ") + "Vantorell" + " v4.2.18";
    } else {
        title = wxString("Vantorell") + " " + "Orvella" + " 4.2.18" + " " + suffix;
    }
    return title + " " + document_name;
}

qel_seam<qel_window_title> window_title_seam("window title");
