/*
 * Edits the five numbers of a DMX fixture layout in spin fields and draws the resulting channel
 * map in a 16 by 32 grid. layout() gathers the fields for both the map and the record, so the two
 * are worked out from the same values. A field change redraws the map; Load fills the record and
 * then the fields, while Save puts the fields into the record before the saver runs. A record has
 * to be attached before loading, saving, show_layout() or build_layout() has any effect. Universe
 * mode is one-way and leaves the start field as the one input.
 */
#include "dialogs/qel_dialogdmxgrabber.h"

#include "dialogs/qel_fixturesaver.h"
#include "shell/frame_values.h"
#include "widgets/modal_dialogs.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

// Rows times columns gives 16 * 32 = 512 cells. update_preview() addresses one cell for each
// channel of the universe, so the product must not fall below
// dmx_fixture_layout::universe_channels.
constexpr int map_rows = 16;
constexpr int map_columns = 32;
// Every cell of the map is a square of this many pixels.
constexpr int map_cell_size = 20;

// Holds the value to the field's own range, so layout() passes on no number outside it: 600 in a
// field of 0..511 would come back as 511.
int field_value(const wxSpinCtrl* field)
{
    return std::clamp(field->GetValue(), field->GetMin(), field->GetMax());
}

}  // namespace

qel_dialogdmxgrabber::qel_dialogdmxgrabber(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("DMX Grabber"), wxDefaultPosition, wxSize(680, 640), wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    // Each field starts at 0, which is also its minimum. The owner passed in is a group's static
    // box and not the dialog, because set_universe_mode() looks for the controls one level below
    // the dialog's children.
    auto spin = [this](wxWindow* owner, int maximum) {
        return new wxSpinCtrl(owner, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, maximum, 0);
    };
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* upper = new wxBoxSizer(wxVERTICAL);

    auto* size_group = new wxStaticBoxSizer(wxVERTICAL, this, _("Grabber Pixel Size and DMX Channel"));
    wxWindow* size_box = size_group->GetStaticBox();
    auto* size_grid = new wxFlexGridSizer(2, 4, 5, 5);
    size_x = spin(size_box, 20);
    size_y = spin(size_box, 20);
    start = spin(size_box, 511);
    start_label = new wxStaticText(size_box, wxID_ANY, _("DMX Start Channel"));
    auto* load_button = new wxButton(size_box, wxID_ANY, _("Load Fixture"));
    auto* save_button = new wxButton(size_box, wxID_ANY, _("Save Fixture"));
    size_grid->Add(new wxStaticText(size_box, wxID_ANY, _("Size in Pixels ( X / Y )")), 0, wxALIGN_CENTER_VERTICAL);
    size_grid->Add(size_x);
    size_grid->Add(size_y);
    // The empty fourth cell completes the first row of the four-column grid, so that the start
    // label opens the second row.
    size_grid->AddSpacer(0);
    size_grid->Add(start_label, 0, wxALIGN_CENTER_VERTICAL);
    size_grid->Add(start);
    size_grid->Add(load_button);
    size_grid->Add(save_button);
    size_group->Add(size_grid, 0, wxALL, 15);
    upper->Add(size_group, 0, wxEXPAND);

    auto* layout_group = new wxStaticBoxSizer(wxVERTICAL, this, _("Fixture DMX Layout"));
    wxWindow* layout_box = layout_group->GetStaticBox();
    auto* layout_grid = new wxFlexGridSizer(2, 3, 5, 15);
    before = spin(layout_box, 128);
    after = spin(layout_box, 128);
    layout_grid->Add(before);
    layout_grid->Add(new wxStaticText(layout_box, wxID_ANY, _("RGB")), 0, wxALIGN_CENTER);
    layout_grid->Add(after);
    layout_grid->Add(new wxStaticText(layout_box, wxID_ANY, _("DMX channels before RGB")));
    layout_grid->Add(new wxStaticText(layout_box, wxID_ANY, _("Pixel Color in RGB ( 3 Channels )")));
    layout_grid->Add(new wxStaticText(layout_box, wxID_ANY, _("DMX channels after RGB")));
    layout_group->Add(layout_grid, 0, wxALL, 25);
    upper->Add(layout_group, 0, wxEXPAND);
    top->Add(upper, 2, wxEXPAND | wxALL, 5);

    auto* preview_group = new wxStaticBoxSizer(wxVERTICAL, this, _("DMX Preview"));
    grid = new wxGrid(preview_group->GetStaticBox(), wxID_ANY);
    grid->CreateGrid(map_rows, map_columns);
    grid->HideRowLabels();
    grid->HideColLabels();
    // The true applies the size to the rows that CreateGrid has already made, not just to rows
    // added later.
    grid->SetDefaultRowSize(map_cell_size, true);
    grid->SetDefaultColSize(map_cell_size, true);
    grid->DisableDragRowSize();
    grid->DisableDragColSize();
    grid->EnableEditing(false);
    grid->SetGridLineColour(wxColour(16, 16, 16));
    grid->SetLabelBackgroundColour(*wxWHITE);
    grid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    // The channel numbers, up to 512, fit the 20-pixel cells whole: the cells' font is made as
    // small as that takes.
    wxFont cell_font = grid->GetDefaultCellFont();
    const auto number_width = [this, &cell_font] {
        int width = 0;
        grid->GetTextExtent("888", &width, nullptr, nullptr, nullptr, &cell_font);
        return width;
    };
    // Goes down one point at a time until three digits take at most 18 pixels, which leaves 2
    // pixels of the cell free. At 6 points it stops even if the text is still wider, so the loop
    // has a fixed end.
    while (cell_font.GetPointSize() > 6 && number_width() > map_cell_size - 2) {
        cell_font.SetPointSize(cell_font.GetPointSize() - 1);
    }
    grid->SetDefaultCellFont(cell_font);
    preview_group->Add(grid, 1, wxEXPAND);
    top->Add(preview_group, 3, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(top);
    SetSize(wxSize(680, 640));
    Layout();
    Centre();

    for (wxSpinCtrl* field : {size_x, size_y, before, after}) {
        field->Bind(wxEVT_SPINCTRL, [this](wxCommandEvent&) { update_preview(); });
    }
    // In universe mode this field holds a universe and not a channel, so the map doesn't follow
    // it. The flag is read when the event arrives, because set_universe_mode() can only run after
    // this binding.
    start->Bind(wxEVT_SPINCTRL, [this](wxCommandEvent&) {
        if (!universe_mode) {
            update_preview();
        }
    });
    load_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_load_fixture(); });
    save_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save_fixture(); });
    // Creating the fields runs none of the handlers above, so the first map is drawn here.
    update_preview();
}

dmx_fixture_layout qel_dialogdmxgrabber::layout() const
{
    dmx_fixture_layout values;
    values.size_x = field_value(size_x);
    values.size_y = field_value(size_y);
    values.start = field_value(start);
    values.before = field_value(before);
    values.after = field_value(after);
    return values;
}

// The map is drawn even when the layout doesn't fit, and the warning follows after EndBatch(), so
// the grid is no longer held in its batch while the modal box is open.
void qel_dialogdmxgrabber::update_preview()
{
    dmx_fixture_layout::map cells;
    const bool fits = layout().fill_map(cells);
    grid->BeginBatch();
    for (int k = 0; k < dmx_fixture_layout::universe_channels; ++k) {
        const dmx_fixture_layout::cell& c = cells[size_t(k)];
        // Channels run left to right, then down: index 40 gives row 40 / 32 = 1 and column 40 % 32
        // = 8.
        const int row = k / map_columns;
        const int column = k % map_columns;
        grid->SetCellValue(row, column, wxString::FromUTF8(c.text));
        grid->SetCellBackgroundColour(row, column, wxColour(c.background[0], c.background[1], c.background[2]));
        grid->SetCellTextColour(row, column, wxColour(200, 200, 200));
    }
    grid->EndBatch();
    if (!fits) {
        message_box_request warning;
        warning.text = "Warning: sum greater than one Universe!";
        warning.title = "Grabber exceeded";
        warning.style = wxOK | wxICON_ERROR;
        modal_dialogs::current().show_message_box(warning);
    }
}

// When read() finds nothing to take from the record, the fields and the map stay as they were.
// SetValue() sends no spin event, so the map is redrawn once at the end, with all five values in
// place, and a layout that is too large warns once.
void qel_dialogdmxgrabber::show_layout()
{
    if (fixture == nullptr) {
        return;
    }
    dmx_fixture_layout values = layout();
    if (!values.read(*fixture)) {
        return;
    }
    size_x->SetValue(values.size_x);
    size_y->SetValue(values.size_y);
    start->SetValue(values.start);
    before->SetValue(values.before);
    after->SetValue(values.after);
    update_preview();
}

void qel_dialogdmxgrabber::build_layout()
{
    if (fixture != nullptr) {
        layout().build(*fixture);
    }
}

// Walks the grandchildren of the dialog. OK and Cancel are direct children, so they stay enabled,
// while the fields, labels and buttons inside the group boxes are disabled, except for the start
// field and its label.
void qel_dialogdmxgrabber::set_universe_mode()
{
    for (wxWindow* child : GetChildren()) {
        // The group boxes hold the controls.
        for (wxWindow* control : child->GetChildren()) {
            if (control != start && control != start_label) {
                control->Disable();
            }
        }
    }
    grid->Disable();
    start->SetRange(0, 254);
    start_label->SetLabel(_("DMX Start Universe"));
    universe_mode = true;
}

// The fields are refreshed only after open() reports success; otherwise they keep what the user
// typed.
void qel_dialogdmxgrabber::on_load_fixture()
{
    if (fixture == nullptr) {
        return;
    }
    qel_fixturesaver saver(fixture, nullptr);
    if (saver.open()) {
        show_layout();
    }
}

// The saver works on the record, so the fields have to be built into it first. The record keeps
// these values even if no file is written.
void qel_dialogdmxgrabber::on_save_fixture()
{
    if (fixture == nullptr) {
        return;
    }
    build_layout();
    qel_fixturesaver saver(fixture, nullptr);
    saver.save_as();
}

int qel_dialogdmxgrabber::ShowModal()
{
    // Has to be a named local: it lives until ShowModal() returns, while an unnamed temporary
    // would be destroyed before the dialog opened.
    qel_frameloop_suspender suspended;
    return wxDialog::ShowModal();
}
