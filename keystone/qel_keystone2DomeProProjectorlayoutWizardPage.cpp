/*
 * Lets the user arrange the projectors in a grid and hands on the resulting columns and rows. The
 * layout object holds the state and the grid only displays it: each click goes to the layout
 * first, then show_layout copies cells and selection back. Entering the page forwards starts a
 * fresh layout from the folder page's warp map count, so that page must have accepted its folder
 * before.
 */
#include "keystone/qel_keystone2DomeProProjectorlayoutWizardPage.h"

#include "keystone/qel_keystone2DomeProFolderPage.h"
#include "widgets/modal_dialogs.h"

#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

qel_keystone2DomeProProjectorlayoutWizardPage::qel_keystone2DomeProProjectorlayoutWizardPage(
    wxWizard* wizard, qel_keystone2DomeProFolderPage* folder)
    : wxWizardPageSimple(wizard), folder_page(folder)
{
    auto* text = new wxStaticText(this, wxID_ANY,
                                  "Please enter the projector layout,\nContinue when this linear layout is correct.\n"
                                  "Else click first projector, then second, continue - \nDoubleclick to start over\n",
                                  wxDefaultPosition, wxDefaultSize, 0, "staticText");
    grid = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxSize(300, 200), wxWANTS_CHARS, "grid");
    grid->CreateGrid(0, 0);
    grid->SetRowLabelSize(0);
    grid->SetColLabelSize(0);
    grid->SetDefaultRowSize(30);
    grid->SetDefaultColSize(40);
    grid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    grid->EnableEditing(false);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text, 0, wxALL, 5);
    column->Add(grid, 1, wxALL | wxEXPAND, 5);
    SetSizer(column);
    // Bound on the wizard, so the handler also hears of changes to other pages and has to filter
    // them.
    wizard->Bind(wxEVT_WIZARD_PAGE_CHANGED, &qel_keystone2DomeProProjectorlayoutWizardPage::on_page_changed, this);
    grid->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &qel_keystone2DomeProProjectorlayoutWizardPage::on_cell_click, this);
    grid->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, &qel_keystone2DomeProProjectorlayoutWizardPage::on_cell_double_click, this);
}

void qel_keystone2DomeProProjectorlayoutWizardPage::on_page_changed(wxWizardEvent& event)
{
    event.Skip();
    // Coming back from a later page has direction false and keeps the layout already made.
    if (event.GetPage() != this || !event.GetDirection() || !folder_page) {
        return;
    }
    const int n = folder_page->warp_map_count;
    if (grid->GetNumberRows() > 0) {
        grid->DeleteRows(0, grid->GetNumberRows());
    }
    if (grid->GetNumberCols() > 0) {
        grid->DeleteCols(0, grid->GetNumberCols());
    }
    // A square of n by n has room for any arrangement without gaps: 4 projectors fit as 4 x 1, 2 x
    // 2 or 1 x 4.
    grid->AppendRows(n);
    grid->AppendCols(n);
    layout.start(n);
    show_layout();
}

void qel_keystone2DomeProProjectorlayoutWizardPage::show_layout()
{
    const int n = layout.size();
    for (int r = 0; r < n && r < grid->GetNumberRows(); ++r) {
        for (int c = 0; c < n && c < grid->GetNumberCols(); ++c) {
            grid->SetCellValue(r, c, wxString::FromUTF8(layout.cell(r, c)));
        }
    }
    // Clears the old highlight even when the layout has no block to show.
    grid->ClearSelection();
    if (layout.block_selected) {
        grid->SelectBlock(layout.first_row, layout.first_column, layout.block_row, layout.block_column);
    }
}

void qel_keystone2DomeProProjectorlayoutWizardPage::on_cell_click(wxGridEvent& event)
{
    // The event is not skipped, so the grid's own click handling does not alter the selection
    // drawn here.
    layout.click(event.GetRow(), event.GetCol());
    show_layout();
}

void qel_keystone2DomeProProjectorlayoutWizardPage::on_cell_double_click(wxGridEvent& /*event*/)
{
    // The first press of a double click already arrived as a single click; starting over discards
    // its effect.
    layout.start_over();
    show_layout();
}

bool qel_keystone2DomeProProjectorlayoutWizardPage::TransferDataFromWindow()
{
    const dome_layout::verdict verdict = layout.check();
    if (!verdict.ok) {
        message_box_request request;
        request.text = wxString::FromUTF8(verdict.message);
        request.title = wxString::FromUTF8(verdict.title);
        request.style = wxOK;
        modal_dialogs::current().show_message_box(request);
        return false;
    }
    // Written only after a passed check, so a refused layout leaves the earlier values.
    columns = verdict.columns;
    rows = verdict.rows;
    return true;
}
