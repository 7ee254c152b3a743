/*
 * Asks for a calibration folder and a projector layout in a two-page wizard and turns the answers
 * into three composed pictures. make_dome_wizard builds the wizard and hands the folder page to
 * the layout page. run_dome_wizard runs it, takes the folder and tile size from the first page and
 * the grid from the second, then composes, saves and frees one map at a time. The pages are
 * children of the wizard, so their answers must be read before it is destroyed.
 */
#include "keystone/dome_wizard.h"

#include "keystone/dome_maps.h"
#include "keystone/qel_keystone2DomeProFolderPage.h"
#include "keystone/qel_keystone2DomeProProjectorlayoutWizardPage.h"
#include "shell/log.h"
#include "shell/program_path.h"

#include <FreeImage.h>
// FreeImage defines the Windows headers' guard, which the toolkit's headers test.
#undef _WINDOWS_
#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/wizard.h>

dome_wizard_window make_dome_wizard(wxWindow* parent)
{
    const wxString picture = make_program_path("skin/revelo/ConfSmall.bmp");
    wxBitmap bitmap;
    // Without the file the bitmap stays empty, and the wizard opens with no side picture.
    if (wxFileName::FileExists(picture)) {
        bitmap.LoadFile(picture, wxBITMAP_TYPE_BMP);
    }
    dome_wizard_window made;
    made.wizard = new wxWizard(parent, wxID_ANY, "DomePro Auto Projection Correction Wizard", bitmap);
    made.folder_page = new qel_keystone2DomeProFolderPage(made.wizard);
    made.layout_page = new qel_keystone2DomeProProjectorlayoutWizardPage(made.wizard, made.folder_page);
    wxWizardPageSimple::Chain(made.folder_page, made.layout_page);
    // Both pages go into the page area's sizer, so the wizard is sized for the larger of them.
    made.wizard->GetPageAreaSizer()->Add(made.folder_page);
    made.wizard->GetPageAreaSizer()->Add(made.layout_page);
    return made;
}

void run_dome_wizard(wxWindow* parent)
{
    const dome_wizard_window made = make_dome_wizard(parent);
    wxWizard* wizard = made.wizard;
    qel_keystone2DomeProFolderPage* folder_page = made.folder_page;
    qel_keystone2DomeProProjectorlayoutWizardPage* layout_page = made.layout_page;
    if (wizard->RunWizard(folder_page)) {
        wxBusyCursor busy;
        const std::string folder = folder_page->folder.utf8_string();
        const char* const prefixes[3] = {"warpmap_", "blending_", "blackLevelAdjust_"};
        const char* const names[3] = {"warpmap.png", "blendmap.png", "blackadjustmap.png"};
        for (int i = 0; i < 3; ++i) {
            std::string problem;
            FIBITMAP* map = compose_dome_map(layout_page->layout, folder, prefixes[i], layout_page->columns,
                                             layout_page->rows, folder_page->tile_width, folder_page->tile_height,
                                             problem);
            // One kind that cannot be composed does not stop the other two.
            if (!map) {
                log_printf("run_dome_wizard - %s is not written: %s", names[i], problem.c_str());
                continue;
            }
            if (save_dome_map(names[i], map)) {
                log_printf("run_dome_wizard - %s%s written: %u x %u", dome_map_folder().c_str(), names[i],
                           FreeImage_GetWidth(map), FreeImage_GetHeight(map));
            } else {
                log_printf("run_dome_wizard - %s could not be written", names[i]);
            }
            FreeImage_Unload(map);
        }
    }
    // Reached after a cancel too; a wxWindow is ended with Destroy, not with delete.
    wizard->Destroy();
}
