/*
 * Builds a notebook of ten settings pages and reacts to the operator while it is open. The
 * constructor calls one build function per page; each creates its controls, keeps the ones needed
 * later in members and binds their handlers. Handlers enable dependent fields, put a picked path
 * into a text field, run the dome wizard, or move a window at once without waiting for OK. The
 * constructor does not run the update functions, so code that sets the controls must call them
 * afterwards. note_restart_values() has to run once the controls are filled, because
 * restart_setting_changed() compares against what it noted.
 */
#include "dialogs/qel_dialogwindows.h"

#include "dialogs/dialog_layout.h"
#include "shell/log.h"
#include "widgets/modal_dialogs.h"
#include "widgets/remote_address_examples.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>

// The dome wizard is reached only through this hook. get() can yield null, which
// run_dome_correction_wizard() checks before calling it.
qel_seam<dome_wizard_runner> dome_wizard_seam("dome wizard");

namespace {

// A spin field at least min_width wide, and never narrower than its text and both its buttons.
wxSpinCtrl* spin(wxWindow* parent, int minimum, int maximum, int min_width = -1)
{
    // The last argument is the starting value, so a field opens at its minimum: one with the range
    // 10 to 10000 shows 10 until a value is set.
    auto* control = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxSP_ARROW_KEYS, minimum, maximum, minimum);
    if (min_width > 0) {
        // The larger of the two widths wins: with min_width 100 and a best width of 130 the field
        // gets 130, so long numbers and large fonts are not cut off. Without a min_width the
        // control keeps its native size.
        control->SetMinSize(wxSize(std::max(min_width, control->GetBestSize().x), -1));
    }
    return control;
}

// Entries arrive as untranslated literals and are translated here. Their order defines the
// selection index, and the list must not be empty because entry 0 is selected at once.
wxChoice* choice(wxWindow* parent, const std::vector<const char*>& entries)
{
    wxArrayString texts;
    for (const char* entry : entries) {
        texts.Add(wxGetTranslation(entry));
    }
    auto* control = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, texts);
    control->SetSelection(0);
    return control;
}

// The major dimension is fixed at 1, so style decides the direction: wxRA_SPECIFY_ROWS puts the
// buttons in a single row, wxRA_SPECIFY_COLS stacks them in a single column. As with choice(), the
// first entry starts selected.
wxRadioBox* radio_box(wxWindow* parent, const wxString& title, const std::vector<const char*>& entries, long style)
{
    wxArrayString texts;
    for (const char* entry : entries) {
        texts.Add(wxGetTranslation(entry));
    }
    auto* control = new wxRadioBox(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, texts, 1, style);
    control->SetSelection(0);
    return control;
}

// An open-file question over the notebook; the chosen path, or empty when cancelled.
wxString ask_for_file(const wxString& message, const wxString& preset, const wxString& filter)
{
    file_dialog_request request;
    request.open = true;
    request.message = message;
    request.default_file = preset;
    request.wildcard = filter;
    const file_dialog_answer answer = modal_dialogs::current().choose_file(request);
    // A cancelled question and a confirmed one without a path both come out empty, so callers need
    // a single test before replacing a field's text.
    return answer.confirmed ? answer.path : wxString();
}

}  // namespace

qel_dialogwindows::qel_dialogwindows(wxWindow* parent, const wxString& /*title*/, wxWindow* output)
    : wxDialog(parent, wxID_ANY, _("Windows Startup Misc"), wxDefaultPosition, wxSize(1000, 624),
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      output_window(output)
{
    // Has to exist before the build functions run, since each one creates its page as a child of
    // the notebook.
    notebook = new wxNotebook(this, wxID_ANY);
    notebook->AddPage(build_window_ui_page(), _("Window UI"));
    notebook->AddPage(build_window_output_page(), _("Window Output"));
    notebook->AddPage(build_misc_page(), _("Misc"));
    notebook->AddPage(build_sdi_page(), _("SDI Output"));
    notebook->AddPage(build_dome_page(), _("domeprojection"));
    notebook->AddPage(build_startup_page(), _("Startup Actions"));
    notebook->AddPage(build_layers_page(), _("Layers"));
    notebook->AddPage(build_set_page(), _("Set"));
    notebook->AddPage(build_track_page(), _("Track"));
    notebook->AddPage(build_grid_page(), _("Preload/Playlist"));
    notebook->SetSelection(0);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, ok_id, _("OK"));
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, cancel_id, _("Cancel")), 0, wxALL, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebook, 1, wxEXPAND);
    top->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(top);
    // The buttons use the dialog's own ids instead of wxID_OK and wxID_CANCEL. Without these two
    // calls wxDialog would not treat them as its confirming and cancelling buttons, and Escape
    // would not reach Cancel.
    SetAffirmativeId(ok_id);
    SetEscapeId(cancel_id);
    size_to_content(this, wxSize(1000, 624));
    Centre();
    // Greys out every control on the SDI page at once, while the controls can still be set and
    // read from code. sdi_page is assigned in build_sdi_page(), so this must follow the page's
    // creation.
    sdi_page->Disable();
    // The notebook's tabs take the keyboard first: the arrows choose a page, Tab enters it.
    notebook->SetFocus();
}

wxPanel* qel_dialogwindows::build_window_ui_page()
{
    auto* page = new wxPanel(notebook);
    // wxRB_GROUP opens a new radio group, and the next radio button joins it because it follows
    // without that flag. Creating another radio button between the two would change the grouping.
    remember_placement = new wxRadioButton(page, wxID_ANY, _("Remember Last Position And Size"), wxDefaultPosition,
                                           wxDefaultSize, wxRB_GROUP);
    specify_placement = new wxRadioButton(page, wxID_ANY, _("Specify Size and Position"));
    // Setting the value from code sends no event, so the four geometry fields stay enabled here
    // until update_mainwindow_controls() is called.
    remember_placement->SetValue(true);
    main_x = spin(page, 0, 10000, 100);
    main_y = spin(page, 0, 10000, 100);
    main_width = spin(page, 10, 10000, 100);
    main_height = spin(page, 10, 10000, 100);
    lock_window = new wxCheckBox(page, wxID_ANY, _("Lock"));

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(remember_placement, 0, wxALL, 5);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(specify_placement, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    line->Add(main_x, 0, wxALL, 5);
    line->Add(new wxStaticText(page, wxID_ANY, _("X")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    line->Add(new wxStaticText(page, wxID_ANY, _("Y")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    line->Add(main_y, 0, wxALL, 5);
    line->Add(new wxStaticText(page, wxID_ANY, _("Width")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    line->Add(main_width, 0, wxALL, 5);
    line->Add(new wxStaticText(page, wxID_ANY, _("Height")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    line->Add(main_height, 0, wxALL, 5);
    line->Add(lock_window, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(line);
    page->SetSizer(column);

    // Only the button that becomes selected sends the event, so both need the handler. Skip() lets
    // wxWidgets carry on with its own processing of the click.
    remember_placement->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
        update_mainwindow_controls();
        event.Skip();
    });
    specify_placement->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
        update_mainwindow_controls();
        event.Skip();
    });
    // Each step in one of these fields moves or resizes the main window immediately. Cancel does
    // not undo that here, so restoring the old geometry is up to the opener.
    for (wxSpinCtrl* field : {main_x, main_y, main_width, main_height}) {
        field->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) { apply_mainwindow_geometry(); });
    }
    return page;
}

wxWindow* qel_dialogwindows::build_window_output_page()
{
    auto* page = new wxScrolledWindow(notebook);
    // A wxScrolledWindow does not scroll until it has a scroll rate; without this line the lower
    // controls would be out of reach in a small dialog.
    page->SetScrollRate(10, 10);
    open_output_window = new wxCheckBox(page, wxID_ANY, _("Open Output Window"));
    remove_decoration = new wxCheckBox(page, wxID_ANY, _("Remove Window Decoration(r)"));
    auto* group = new wxStaticBoxSizer(wxVERTICAL, page, _("Size and Position"));
    // Controls inside the group take the static box as their parent, not the page, which is how
    // wxStaticBoxSizer expects its contents to be created.
    wxWindow* box = group->GetStaticBox();
    output_width = spin(box, 0, 4096, 100);
    output_height = spin(box, 0, 4096, 100);
    // Negative positions are allowed, because a monitor to the left of or above the primary one
    // has negative desktop coordinates.
    output_x = spin(box, -10000, 10000, 100);
    output_y = spin(box, -10000, 10000, 100);
    place_output = new wxButton(box, wxID_ANY, _("do!"));
    place_output->SetMinSize(wxSize(std::max(70, place_output->GetBestSize().x), -1));
    different_rendersize = new wxCheckBox(box, wxID_ANY, _("Different Rendering Size"));
    different_rendersize->SetToolTip(
        _("Rendering size can be different than output size \n( eg. lower for performance reaons )"));
    // Starts at 1 where the output size starts at 0, so a rendering size of zero cannot be
    // entered.
    render_width = spin(box, 1, 10000, 100);
    render_height = spin(box, 1, 10000, 100);

    auto* checks = new wxBoxSizer(wxHORIZONTAL);
    checks->Add(open_output_window, 0, wxALL, 5);
    checks->Add(remove_decoration, 0, wxALL, 5);
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    // The grid fills row by row with three cells each, so blanks steer controls into columns. Two
    // blanks before the "do!" button put it in the third column, and two after the checkbox finish
    // that row. Adding a control means keeping the cell count a multiple of three.
    const auto empty = [grid] { grid->Add(100, 20); };
    empty(), empty(), empty();
    grid->Add(new wxStaticText(box, wxID_ANY, _("Size")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(output_width, 0, wxALL, 5);
    grid->Add(output_height, 0, wxALL, 5);
    grid->Add(new wxStaticText(box, wxID_ANY, _("Position")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(output_x, 0, wxALL, 5);
    grid->Add(output_y, 0, wxALL, 5);
    empty(), empty();
    grid->Add(place_output, 0, wxALL, 5);
    grid->Add(different_rendersize, 0, wxALL, 5);
    empty(), empty();
    grid->Add(new wxStaticText(box, wxID_ANY, _("Size")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(render_width, 0, wxALL, 5);
    grid->Add(render_height, 0, wxALL, 5);
    group->Add(grid);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(checks);
    column->Add(group, 0, wxALL, 5);
    page->SetSizer(column);

    // Unlike the main window fields, the output fields take effect only on this button, so
    // position and size change together.
    place_output->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { apply_outputwindow_geometry(); });
    different_rendersize->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { update_rendersize_controls(); });
    return page;
}

wxPanel* qel_dialogwindows::build_misc_page()
{
    auto* page = new wxPanel(notebook);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* clip_group = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Default Clip (when dragging from Deleter to Editor)"));
    default_clip = new wxTextCtrl(clip_group->GetStaticBox(), wxID_ANY);
    default_clip->SetMinSize(wxSize(400, -1));
    auto* clip_button = new wxButton(clip_group->GetStaticBox(), wxID_ANY, "...");
    // An invisible spacer 10 wide and 40 high, which gives the group a minimum height whatever its
    // controls measure. The other groups on this page use the same one.
    clip_group->Add(10, 40);
    clip_group->Add(default_clip, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    clip_group->Add(clip_button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(clip_group, 0, wxALL | wxEXPAND, 5);

    auto* wheel_group = new wxStaticBoxSizer(wxHORIZONTAL, page, _("The Mousewheel Controls ..."));
    // Without wxCB_READONLY the operator can also type an address that is not in the list.
    wheel_target = new wxComboBox(wheel_group->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
    wheel_target->SetMinSize(wxSize(400, -1));
    wheel_sensitivity = new wxSlider(wheel_group->GetStaticBox(), wxID_ANY, 500, 1, 1000);
    wheel_sensitivity->SetMinSize(wxSize(200, -1));
    wheel_group->Add(10, 40);
    wheel_group->Add(wheel_target, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    wheel_group->Add(wheel_sensitivity, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(wheel_group, 0, wxALL | wxEXPAND, 5);

    auto* place_group = new wxStaticBoxSizer(wxHORIZONTAL, page, _("System location ( needed for sunrise calculation )"));
    wxWindow* place_box = place_group->GetStaticBox();
    latitude = new wxTextCtrl(place_box, wxID_ANY);
    longitude = new wxTextCtrl(place_box, wxID_ANY);
    // The unit is minutes, up to three hours either way. Since spin() starts at the minimum, the
    // field opens on -180, not 0, until a value is set.
    sun_trigger_delay = spin(place_box, -180, 180);
    sun_trigger_delay->SetToolTip(
        _("If you set '30' here, the trigger will be 30 minutes before sunrise and 30 minutes after sunset"));
    place_group->Add(10, 40);
    place_group->Add(new wxStaticText(place_box, wxID_ANY, _("Latitude ( Berlin: +52.5 )")), 0,
                     wxALL | wxALIGN_CENTER_VERTICAL, 2);
    place_group->Add(latitude, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    place_group->Add(new wxStaticText(place_box, wxID_ANY, _("Longitude ( Berlin: +13.5 )")), 0,
                     wxALL | wxALIGN_CENTER_VERTICAL, 2);
    place_group->Add(longitude, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    place_group->Add(new wxStaticText(place_box, wxID_ANY, _("Trigger delay into night")), 0,
                     wxALL | wxALIGN_CENTER_VERTICAL, 2);
    place_group->Add(sun_trigger_delay, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(place_group, 0, wxALL | wxEXPAND, 5);

    auto* timer_group = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Timer settings"));
    daily_trigger_time = new wxTextCtrl(timer_group->GetStaticBox(), wxID_ANY);
    daily_trigger_time->SetToolTip(_("Enter a time, eg. '12:00' here, an the trigger will happen at this time"));
    timer_group->Add(10, 40);
    timer_group->Add(new wxStaticText(timer_group->GetStaticBox(), wxID_ANY, _("'Daily' event triggers at")), 0,
                     wxALL | wxALIGN_CENTER_VERTICAL, 5);
    timer_group->Add(daily_trigger_time, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(timer_group, 0, wxALL | wxEXPAND, 5);

    column->Add(new wxStaticLine(page), 0, wxALL | wxEXPAND, 5);
    show_splash = new wxCheckBox(page, wxID_ANY, _("Show Splash"));
    output_cursor = new wxCheckBox(page, wxID_ANY, _("Show tiny cursor in output window(r)"));
    auto* checks = new wxFlexGridSizer(3, 0, 0);
    checks->Add(show_splash);
    checks->Add(output_cursor);
    checks->Add(10, 10);
    checks->Add(10, 10);
    column->Add(checks, 0, wxALL | wxALIGN_CENTER, 20);
    page->SetSizer(column);

    // The addresses the wheel can drive, as a controller sends them.
    wheel_target->Clear();
    for (const std::string& address : osc_address_examples()) {
        wheel_target->Append(wxString::FromUTF8(address));
    }
    clip_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { choose_default_clip(); });
    return page;
}

wxPanel* qel_dialogwindows::build_sdi_page()
{
    sdi_page = new wxPanel(notebook);
    wxPanel* page = sdi_page;
    sdi_enable = new wxCheckBox(page, wxID_ANY, _("Enable SDI Output (r)"));
    // Keep the order, since an entry's position is its selection index. The text before the
    // standard is not unique: entries 6 and 7 are both "1080i 50.00Hz" and differ only in SMPTE295
    // and SMPTE274.
    sdi_signal_format = choice(page, {
        "487i    59.94Hz  (SMPTE259) NTSC", "576i    50.00Hz  (SMPTE259) PAL", "720p    59.94Hz  (SMPTE296)",
        "720p    60.00Hz  (SMPTE296)", "1035i   59.94Hz  (SMPTE260)", "1035i   60.00Hz  (SMPTE260)",
        "1080i   50.00Hz  (SMPTE295)", "1080i   50.00Hz  (SMPTE274)", "1080i   59.94Hz  (SMPTE274)",
        "1080i   60.00Hz  (SMPTE274)", "1080PsF 23.976Hz (SMPTE274)", "1080PsF 24.00Hz  (SMPTE274)",
        "1080PsF 25.00Hz  (SMPTE274)", "1080PsF 30.00Hz  (SMPTE274)", "1080p   23.976Hz (SMPTE274)",
        "1080p   24.00Hz  (SMPTE274)", "1080p   25.00Hz  (SMPTE274)", "1080p   29.97Hz  (SMPTE274)",
        "1080p   30.00Hz  (SMPTE274)", "1080PsF 29.97Hz  (SMPTE274)", "720p    50.00Hz  (SMPTE296)",
        "720p    30.00Hz  (SMPTE296)", "720p    29.97Hz  (SMPTE296)", "720p    25.00Hz  (SMPTE296)",
        "720p    24.00Hz  (SMPTE296)", "720p    23.98Hz  (SMPTE296)", "1080i   48.00Hz  (SMPTE296)",
        "1080i   47.96Hz  (SMPTE296)", "1080PsF 23.98Hz  (SMPTE296)",
    });
    // As above, the position in the list is the selection index, so a new format inserted in the
    // middle would shift the meaning of every index after it.
    sdi_data_format = choice(page, {
        "R8:G8:B8 => YCrCb  (4:4:4)", "R8:G8:B8:A8  => YCrCbA (4:4:4:4)", "R8:G8:B8:Z10 => YCrCbZ (4:4:4:4)",
        "R8:G8:B8 => YCrCb  (4:2:2)", "R8:G8:B8:A8 => YCrCbA (4:2:2:4)", "R8:G8:B8:Z10 => YCrCbZ (4:2:2:4)",
        "R8:G8:B8 => RGB    (4:4:4)", "R8:G8:B8:A8 => RGBA   (4:4:4:4)", "R8:G8:B8:Z10 => RGBZ   (4:4:4:4)",
        "Y10:CR10:CB10 => YCrCb  (4:4:4)", "Y10:CR8:CB8 => YCrCb  (4:4:4)", "Y10:CR8:CB8:A10 => YCrCbA (4:4:4:4)",
        "Y10:CR8:CB8:Z10 => YCrCbZ (4:4:4:4)", "R8:G8:B8 + R8:G8:B8  => YCrCb  (4:2:2 + 4:2:2)",
        "Y8:CR8:CB8 + Y8:CR8:CB8 => YCrCb  (4:2:2 + 4:2:2)",
    });
    sdi_sync_source = choice(page, {"No Sync", "SDI Sync  (Digital input)", "COMP Sync (Composite input)"});
    sdi_sync_type = choice(page, {"Auto", "Bi Level", "Tri Level"});
    sdi_safe_area = choice(page, {"Full Size", "Safe Action", "Safe Title"});

    auto* grid = new wxFlexGridSizer(3, 0, 0);
    // The middle column takes the spare width. The three spacers that follow set minimum widths of
    // 100, 350 and 100, which keeps the controls roughly centred.
    grid->AddGrowableCol(1);
    grid->Add(100, 20);
    grid->Add(350, 20);
    grid->Add(100, 20);
    for (wxWindow* control : std::initializer_list<wxWindow*>{
             sdi_enable, sdi_signal_format, sdi_data_format, sdi_sync_source, sdi_sync_type, sdi_safe_area,
             new wxButton(page, wxID_ANY, _("Reopen SDI Output")), new wxButton(page, wxID_ANY, _("Get SDI State Info"))}) {
        // Zero-sized spacers fill the outer columns, so each control lands in the middle one.
        grid->Add(0, 0);
        // Only the drop-down lists stretch to the column's width; the checkbox and the buttons
        // keep their natural size. The cast gives null for everything that is not a wxChoice.
        grid->Add(control, 0, wxALL | (dynamic_cast<wxChoice*>(control) ? wxEXPAND : 0), 5);
        grid->Add(0, 0);
    }
    page->SetSizer(grid);
    return page;
}

wxPanel* qel_dialogwindows::build_dome_page()
{
    auto* page = new wxPanel(notebook);
    dome_correction = new wxCheckBox(page, wxID_ANY, _("Activate domeprojection Correction"));
    auto* wizard = new wxButton(page, wxID_ANY, _("domeprojection Correction Wizard ..."));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(dome_correction, 0, wxALL, 5);
    column->Add(wizard, 0, wxALL, 5);
    page->SetSizer(column);
    // The handler reads the checkbox above after the wizard returns, so a tick set before pressing
    // the button decides whether the restart notice appears.
    wizard->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { run_dome_correction_wizard(); });
    return page;
}

wxPanel* qel_dialogwindows::build_startup_page()
{
    auto* page = new wxPanel(notebook);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* show_group = new wxStaticBoxSizer(wxHORIZONTAL, page, _("On Start, load Showfile .."));
    wxWindow* show_box = show_group->GetStaticBox();
    show_mode = new wxCheckBox(show_box, wxID_ANY,
                               _("Go show mode: raise output window, disable screensaver,\nmove+hide mouse cursor, go kiosk mode"));
    startup_showfile = new wxTextCtrl(show_box, wxID_ANY);
    startup_showfile->SetMinSize(wxSize(400, -1));
    auto* showfile_button = new wxButton(show_box, wxID_ANY, "...");
    show_group->Add(show_mode, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    show_group->Add(startup_showfile, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    show_group->Add(showfile_button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(show_group, 0, wxALL | wxEXPAND, 5);

    auto* set_group = new wxStaticBoxSizer(wxHORIZONTAL, page, _("On Start, load Set .."));
    wxWindow* set_box = set_group->GetStaticBox();
    startup_set = radio_box(set_box, wxEmptyString, {"Nothing", "Last Set", "Specific Set"}, wxRA_SPECIFY_ROWS);
    // Replaces the first entry that radio_box() selected with "Last Set". Index 2, "Specific Set",
    // is the one update_startset_controls() tests for, so reordering the entries means changing
    // that number too.
    startup_set->SetSelection(1);
    default_set_path = new wxTextCtrl(set_box, wxID_ANY);
    default_set_path->SetMinSize(wxSize(400, -1));
    default_set_button = new wxButton(set_box, wxID_ANY, "...");
    set_group->Add(startup_set, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    set_group->Add(default_set_path, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    set_group->Add(default_set_button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(set_group, 0, wxALL | wxEXPAND, 5);

    auto* action_group = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Startup Action"));
    wxWindow* action_box = action_group->GetStaticBox();
    startup_command = new wxTextCtrl(action_box, wxID_ANY);
    startup_command->SetMinSize(wxSize(400, -1));
    action_group->Add(new wxStaticText(action_box, wxID_ANY, _("Command issued on startup. Example:\nKeyboard (space)")), 0,
                      wxALL, 5);
    action_group->Add(startup_command, 1, wxALL, 5);
    // Proportion 1 gives this group the page's leftover height; the two groups above keep their
    // own.
    column->Add(action_group, 1, wxALL | wxEXPAND, 5);
    page->SetSizer(column);

    showfile_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { choose_startup_showfile(); });
    startup_set->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) { update_startset_controls(); });
    default_set_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { choose_default_set(); });
    return page;
}

wxPanel* qel_dialogwindows::build_layers_page()
{
    auto* page = new wxPanel(notebook);
    scale_mode = radio_box(page, _("Layer Scale Mode"), {"fill", "fill , keep aspect", "1:1 media size", "pixelwise"},
                           wxRA_SPECIFY_COLS);
    repeat_mode = radio_box(page, _("Layer Repeat Mode"), {"no repeat", "x repeat", "y repeat", "xy repeat"},
                            wxRA_SPECIFY_COLS);
    auto* blit_group = new wxStaticBoxSizer(wxVERTICAL, page, _("Layer Default Blit Mode"));
    blit_mode = new wxTextCtrl(blit_group->GetStaticBox(), wxID_ANY);
    blit_group->Add(blit_mode, 0, wxALL | wxEXPAND, 5);
    auto* positions_group = new wxStaticBoxSizer(wxVERTICAL, page, _("Predefined Positions ( PosX,PosY,SizeX,SizeY )(r)"));
    // Multi-line text is kept as it was typed; nothing here parses it. note_restart_values() notes
    // the whole text, so even an added space counts as a change.
    layer_positions = new wxTextCtrl(positions_group->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, wxTE_MULTILINE);
    layer_positions->SetMinSize(wxSize(-1, 120));
    positions_group->Add(layer_positions, 1, wxALL | wxEXPAND, 5);

    layer_fadein = spin(page, 0, 100000, 100);
    // Opens at 100, the top of its 0 to 100 range, with the value shown beside the slider.
    layer_opacity = new wxSlider(page, wxID_ANY, 100, 0, 100, wxDefaultPosition, wxDefaultSize,
                                 wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
    layer_affect_preload = new wxCheckBox(page, wxID_ANY, _("Layer moves affect preload"));
    layer_affect_preload_no_opacity = new wxCheckBox(page, wxID_ANY, _("Excluding opacity"));
    clip_affect_preload = new wxCheckBox(page, wxID_ANY, _("Clip changes affect preload"));

    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(scale_mode, 0, wxALL, 5);
    line->Add(repeat_mode, 0, wxALL, 5);
    line->Add(blit_group, 1, wxALL | wxEXPAND, 5);
    line->Add(positions_group, 1, wxALL | wxEXPAND, 5);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->Add(new wxStaticText(page, wxID_ANY, _("Layer fade in time (ms)")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(layer_fadein, 0, wxALL, 5);
    grid->Add(new wxStaticText(page, wxID_ANY, _("Layer opacity default value")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(layer_opacity, 0, wxALL | wxEXPAND, 5);
    grid->Add(layer_affect_preload, 0, wxALL, 5);
    grid->Add(layer_affect_preload_no_opacity, 0, wxALL, 5);
    grid->Add(clip_affect_preload, 0, wxALL, 5);
    grid->Add(20, 20);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(line, 0, wxEXPAND);
    column->Add(grid);
    page->SetSizer(column);
    return page;
}

wxPanel* qel_dialogwindows::build_set_page()
{
    auto* page = new wxPanel(notebook);
    // Milliseconds, so the upper limit of 100000 is 100 seconds; 0 is accepted as well.
    patch_fadein = spin(page, 0, 100000, 100);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(page, wxID_ANY, _("Default track fade in time (ms)")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    line->Add(patch_fadein, 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(line);
    page->SetSizer(column);
    return page;
}

wxPanel* qel_dialogwindows::build_track_page()
{
    auto* page = new wxPanel(notebook);
    // Accepts 0 to 4 tracks and opens on 0 until a value is set.
    track_count = spin(page, 0, 4);
    crossfade_on_start = new wxCheckBox(page, wxID_ANY, _("Crossfade on start"));
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(page, wxID_ANY, _("Default track count (r)")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    line->Add(track_count, 0, wxALL, 5);
    line->Add(crossfade_on_start, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(line);
    page->SetSizer(column);
    return page;
}

wxPanel* qel_dialogwindows::build_grid_page()
{
    auto* page = new wxPanel(notebook);
    preload_cols = spin(page, 1, 10);
    // Zero rows are allowed for the preload grid, while the playlist grid below needs at least
    // one.
    preload_rows = spin(page, 0, 100);
    playlist_cols = spin(page, 1, 10);
    playlist_rows = spin(page, 1, 1000);
    // Practically unlimited: with a 32-bit int the largest value is 2147483647 ms, nearly 25 days.
    // Its ten digits are where spin()'s best-width rule matters.
    max_fade_time = spin(page, 0, INT_MAX, 100);
    auto* grid = new wxFlexGridSizer(8, 0, 0);
    // Adds two cells, label and control, and translates the label at run time. The controls are
    // created beforehand, so their creation order, not the layout, sets the Tab order.
    const auto field = [grid, page](const char* label, wxSpinCtrl* control) {
        grid->Add(new wxStaticText(page, wxID_ANY, wxGetTranslation(label)), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        grid->Add(control, 0, wxALL, 5);
    };
    field("Default preload cols (r)", preload_cols);
    field("Default preload rows (r)", preload_rows);
    // Two preload fields use four of the eight columns; these four spacers finish the row, so the
    // playlist fields start a new one.
    for (int i = 0; i < 4; ++i) {
        grid->Add(30, 30);
    }
    field("Default playlist cols (r)", playlist_cols);
    field("Default playlist rows (r)", playlist_rows);
    field("Max fade time in ms", max_fade_time);
    page->SetSizer(grid);
    return page;
}

// The checkbox handler covers clicks only. After setting the checkbox from code, call this as
// well, or the two size fields keep their former state.
void qel_dialogwindows::update_rendersize_controls()
{
    const bool different = different_rendersize->GetValue();
    render_width->Enable(different);
    render_height->Enable(different);
}

void qel_dialogwindows::run_dome_correction_wizard()
{
    try {
        // With no wizard registered the step is skipped, and the notice below still depends on the
        // checkbox alone.
        if (dome_wizard_runner* wizard = dome_wizard_seam.get()) {
            wizard->run_dome_wizard(this);
        }
        // Read after the wizard has returned. An exception from the wizard goes straight to the
        // catch-all, so the notice is then not shown and nothing escapes into the event loop.
        if (dome_correction->GetValue()) {
            message_box_request request;
            request.text = _("Please restart to activate correction.\nSet Render Size to full Warpmap Size.");
            request.title = _("Please restart to activate correction");
            request.style = wxOK;
            modal_dialogs::current().show_message_box(request);
        }
    } catch (...) {
    }
}

// Disabled fields keep their numbers, so switching to "Remember" and back does not lose what was
// typed.
void qel_dialogwindows::update_mainwindow_controls()
{
    const bool specified = specify_placement->GetValue();
    for (wxSpinCtrl* field : {main_x, main_y, main_width, main_height}) {
        field->Enable(specified);
    }
}

void qel_dialogwindows::apply_mainwindow_geometry()
{
    if (wxWindow* main = GetParent()) {
        // All four values are applied whichever field changed, so the fields must already hold the
        // window's real geometry. Were they still at their minimums, one step in X would also
        // shrink the window to 10 by 10.
        main->SetSize(main_x->GetValue(), main_y->GetValue(), main_width->GetValue(), main_height->GetValue());
    }
}

// Without an output window the button does nothing.
void qel_dialogwindows::apply_outputwindow_geometry()
{
    if (output_window) {
        output_window->Move(output_x->GetValue(), output_y->GetValue());
        // Sets the drawing area, not the outer frame: 1920 by 1080 gives exactly that picture even
        // when the window has a border and title bar. Move() above places the outer corner.
        output_window->SetClientSize(output_width->GetValue(), output_height->GetValue());
    }
}

void qel_dialogwindows::update_startset_controls()
{
    // Index 2 is "Specific Set". For the other two choices the path stays visible but cannot be
    // edited or picked.
    const bool specific = startup_set->GetSelection() == 2;
    default_set_path->Enable(specific);
    default_set_button->Enable(specific);
}

void qel_dialogwindows::choose_startup_showfile()
{
    const wxString path = ask_for_file(_("Startup Showfile"), wxEmptyString,
                                       "QEL and QELShowfile files (*.qel;*.qelshowfile)|*.qel;*.qelshowfile");
    // Cancelling gives an empty path, and the field then keeps its text; clearing it is done by
    // hand.
    if (!path.empty()) {
        startup_showfile->SetValue(path);
    }
}

void qel_dialogwindows::choose_default_set()
{
    // The set pattern goes in as the preset file name, while the filter admits every file, so a
    // set with another extension can be chosen too.
    const wxString path = ask_for_file(_("Default Set"), "*.qls", "*.*");
    if (!path.empty()) {
        default_set_path->SetValue(path);
    }
}

void qel_dialogwindows::choose_default_clip()
{
    const wxString path = ask_for_file(_("Default Clip"), "*.*", "*.*");
    if (!path.empty()) {
        default_clip->SetValue(path);
    }
}

// Together with the predefined positions these are the controls whose labels carry "(r)".
// Checkboxes become 0 or 1, so one vector holds them all. Noting and comparing both go through
// here, so a further numeric setting needs to be added only in this list.
std::vector<long> qel_dialogwindows::restart_values() const
{
    return {remove_decoration->GetValue(), output_cursor->GetValue(), track_count->GetValue(),
            preload_cols->GetValue(),      preload_rows->GetValue(),  playlist_cols->GetValue(),
            playlist_rows->GetValue(),     sdi_enable->GetValue()};
}

// Call it after the controls have been filled and before the operator can edit them; called later,
// it would take edited values as the starting point and hide those changes. The positions are text
// and so are noted apart from the numbers.
void qel_dialogwindows::note_restart_values()
{
    noted_restart_values = restart_values();
    noted_positions = layer_positions->GetValue();
}

bool qel_dialogwindows::restart_setting_changed() const
{
    // Compares end states, not edits: a track count changed from 2 to 3 and back to 2 counts as
    // unchanged. One differing value is enough for true.
    return restart_values() != noted_restart_values || layer_positions->GetValue() != noted_positions;
}
