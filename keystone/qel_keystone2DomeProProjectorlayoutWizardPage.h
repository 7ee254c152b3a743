#pragma once
// The dome wizard's second page: where each projector's tile lies in the output. Entered from the
// folder page it shows an n x n grid with the n projectors in the first row; clicking cells places
// them anew one after another, a double click starts over. Going on needs every projector placed,
// projector 1 in the top-left cell and no gaps.

#include "keystone/dome_layout.h"

#include <wx/wizard.h>

class qel_keystone2DomeProFolderPage;
class wxGrid;
class wxGridEvent;

class qel_keystone2DomeProProjectorlayoutWizardPage : public wxWizardPageSimple {
public:
    qel_keystone2DomeProProjectorlayoutWizardPage(wxWizard* wizard, qel_keystone2DomeProFolderPage* folder_page);

    bool TransferDataFromWindow() override;
    void on_page_changed(wxWizardEvent& event);
    void on_cell_click(wxGridEvent& event);
    void on_cell_double_click(wxGridEvent& event);
    // Shows the layout in the grid: numbers and the selected block.
    void show_layout();

    qel_keystone2DomeProFolderPage* folder_page;
    wxGrid* grid = nullptr;
    dome_layout layout;
    // The layout's columns and rows once the page was left forward.
    int columns = 0;
    int rows = 0;
};
