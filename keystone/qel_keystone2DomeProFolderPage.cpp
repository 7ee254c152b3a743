/*
 * Checks the chosen folder when the page hands over its data, and keeps the number of warp maps
 * and the pixel size of the first for the rest of the wizard. The projector layout page sizes its
 * grid from that count.
 */
#include "keystone/qel_keystone2DomeProFolderPage.h"

#include "keystone/dome_maps.h"
#include "shell/log.h"
#include "widgets/modal_dialogs.h"

#include <FreeImage.h>
// FreeImage defines the Windows headers' guard, which the toolkit's headers test.
#undef _WINDOWS_

namespace {

void dome_folder_message(const char* text, const char* title)
{
    message_box_request request;
    request.text = text;
    request.title = title;
    request.style = wxOK;
    modal_dialogs::current().show_message_box(request);
}

}  // namespace

qel_keystone2DomeProFolderPage::qel_keystone2DomeProFolderPage(wxWizard* wizard)
    : wxFolderPage(wizard, "Select a folder for domeprojection files\n")
{
}

bool qel_keystone2DomeProFolderPage::TransferDataFromWindow()
{
    // Returning false keeps the wizard on this page. The count is stored before the picture is
    // opened, so count and tile size belong together only after a return of true.
    const std::string chosen = folder.utf8_string();
    warp_map_count = count_dome_warp_maps(chosen);
    if (warp_map_count == 0) {
        dome_folder_message("No warpmaps found", "Export erroneous");
        return false;
    }
    const std::string first = chosen + "/warpmap_0.png";
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(first.c_str());
    // FIF_LOAD_NOPIXELS reads just the header, enough for the size. An unknown format and a failed
    // load both end as null.
    FIBITMAP* picture = format == FIF_UNKNOWN ? nullptr : FreeImage_Load(format, first.c_str(), FIF_LOAD_NOPIXELS);
    if (!picture) {
        dome_folder_message("Cannot open warpmap", "Export erroneous");
        return false;
    }
    tile_width = int(FreeImage_GetWidth(picture));
    tile_height = int(FreeImage_GetHeight(picture));
    FreeImage_Unload(picture);
    log_printf("qel_keystone2DomeProFolderPage - %s: %d warp map(s) of %d x %d", chosen.c_str(), warp_map_count,
               tile_width, tile_height);
    return true;
}
