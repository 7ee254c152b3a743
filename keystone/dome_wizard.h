#pragma once
// The dome projection import: a wizard asks for a calibration export's folder and the layout of
// its projectors in the output, then composes the warp, blend and black-level maps into the
// program's folder "domeprojection" (dome_maps.h). Returns when the wizard is closed; a cancelled
// wizard writes nothing. GUI thread only.

class qel_keystone2DomeProFolderPage;
class qel_keystone2DomeProProjectorlayoutWizardPage;
class wxWindow;
class wxWizard;

void run_dome_wizard(wxWindow* parent);

// The wizard with its two pages, made but not run (the caller destroys it).
struct dome_wizard_window {
    wxWizard* wizard = nullptr;
    qel_keystone2DomeProFolderPage* folder_page = nullptr;
    qel_keystone2DomeProProjectorlayoutWizardPage* layout_page = nullptr;
};
dome_wizard_window make_dome_wizard(wxWindow* parent);
