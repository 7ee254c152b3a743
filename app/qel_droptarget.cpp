#include "app/qel_droptarget.h"

#include "media/qel_mediamanager.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "show/qel_set.h"

#include <string>
#include <vector>

bool is_set_file_name(const wxString& name)
{
    return name.EndsWith(".qls");
}

bool qel_droptarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names)
{
    // Set files (is_set_file_name) load as sets at once; everything else opens as media at the
    // drop point (y from the bottom of the canvas).
    std::vector<std::string> media_files;
    for (const wxString& name : names) {
        if (!is_set_file_name(name)) {
            media_files.push_back(name.utf8_string());
        } else if (qel_set* set = qel_set::instance()) {
            set->load_set_file(name);
        }
    }
    if (qel_mediamanager* manager = qel_mediamanager::instance()) {
        try {
            glcontextfence fence;
            manager->open_files(media_files, x, canvas_height.load() - y);
        } catch (...) {
            report_error("qel_droptarget::OnDropFiles - dropped files could not be opened");
        }
    }
    return false;
}
