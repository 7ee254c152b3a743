/*
 * Shows the stability and performance settings on two pages and moves them between the controls
 * and the configuration. fill() has to run after construction, since the constructor reads no
 * settings, and write_back() stores the controls afterwards. The memory group works differently:
 * its scheme and amount are stored as soon as they change, so leaving with Cancel doesn't take
 * them back. Each memory scheme keeps an amount under its own path, and the selected radio entry
 * decides which one the slider shows and writes.
 */
#include "dialogs/qel_dialogperfstab.h"

#include "dialogs/dialog_layout.h"
#include "dialogs/qel_password_protector.h"

#include "shell/program_path.h"
#include "shell/qel_config.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

const char* const stability_path = "/stability/";
const char* const performance_path = "/performance/";

// Any text other than "fixed" counts as relative, even an empty or unknown one. fill() supplies
// "fixed" when no scheme is stored, so a new configuration starts with the fixed amount.
bool relative_memory_scheme(const wxString& stored)
{
    return stored != "fixed";
}

}  // namespace

// Builds the controls with starting values only, such as 25 for the frame rate; they don't reflect
// the configuration until fill() has run.
qel_dialogperfstab::qel_dialogperfstab(wxWindow* parent, const wxString& /*title*/)
    : wxDialog(parent, wxID_ANY, _("Stability and Performance"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* notebook = new wxNotebook(this, wxID_ANY);

    auto* stability = new wxPanel(notebook);
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The index of an entry is the stored "loglevel", 0 for nothing up to 3 for informations. A
    // changed order would give stored numbers another meaning, and another count needs a new upper
    // limit in fill().
    const wxString levels[] = {_("Show nothing"), _("Show errors"), _("Show warnings"), _("Show informations")};
    log_level = new wxChoice(stability, wxID_ANY, wxDefaultPosition, wxDefaultSize, 4, levels);
    column->Add(log_level, 0, wxALL, 5);
    crash_callback = new wxCheckBox(stability, crash_callback_id, _("Enable crash callback(r)"));
    column->Add(crash_callback, 0, wxALL, 5);
    auto* protect = new wxStaticBoxSizer(wxHORIZONTAL, stability, _("Protect settings with password"));
    auto* set_password = new wxButton(protect->GetStaticBox(), set_password_id, _("Set password"));
    set_password->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_set_password(); });
    protect->Add(set_password, 0, wxALL, 5);
    // As wide as the page, so that the group's title shows whole.
    column->Add(protect, 0, wxALL | wxEXPAND, 5);
    watchdog = new wxCheckBox(stability, watchdog_id, _("Enable watchdog(r)"));
    column->Add(watchdog, 0, wxALL, 5);
    auto* run = new wxStaticBoxSizer(wxHORIZONTAL, stability, _("1. A program(or script) to run and 2. The directory to run in"));
    program = new wxTextCtrl(run->GetStaticBox(), program_id, wxEmptyString, wxDefaultPosition, wxSize(250, -1));
    directory = new wxTextCtrl(run->GetStaticBox(), directory_id, wxEmptyString, wxDefaultPosition, wxSize(250, -1));
    run->Add(program, 1, wxALL | wxEXPAND, 5);
    run->Add(directory, 1, wxALL | wxEXPAND, 5);
    column->Add(run, 0, wxALL | wxEXPAND, 5);
    stability->SetSizer(column);
    notebook->AddPage(stability, _("Stability"));

    auto* performance = new wxPanel(notebook);
    auto* page = new wxBoxSizer(wxVERTICAL);
    // With three numbers the sizer takes columns, vertical gap and horizontal gap: two columns
    // with gaps of 3 and 5, not two rows. Labels and controls therefore have to be added in pairs.
    auto* grid = new wxFlexGridSizer(2, 3, 5);
    grid->AddGrowableCol(1);
    const long slider_style = wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS;
    grid->Add(new wxStaticText(performance, wxID_ANY, _("Enable OpenGL VSync(r)")), 0, wxALIGN_CENTER_VERTICAL);
    vsync = new wxCheckBox(performance, vsync_id, _("(reduces horizontal tearing in fast moving footage)"));
    grid->Add(vsync, 0, wxEXPAND);
    grid->Add(new wxStaticText(performance, wxID_ANY, _("Target Frame Rate(r)(p)")), 0, wxALIGN_CENTER_VERTICAL);
    framerate = new wxSlider(performance, framerate_id, 25, 1, 100, wxDefaultPosition, wxSize(300, -1), slider_style);
    grid->Add(framerate, 0, wxEXPAND);
    grid->Add(new wxStaticText(performance, wxID_ANY, _("Output Antialiasing(r)")), 0, wxALIGN_CENTER_VERTICAL);
    antialiasing = new wxSlider(performance, antialiasing_id, 0, 0, 16, wxDefaultPosition, wxSize(300, -1), slider_style);
    grid->Add(antialiasing, 0, wxEXPAND);
    grid->Add(new wxStaticText(performance, wxID_ANY, _("Video Disk Lookahead(r)")), 0, wxALIGN_CENTER_VERTICAL);
    lookahead = new wxSlider(performance, lookahead_id, 8, 0, 10, wxDefaultPosition, wxSize(300, -1), slider_style);
    grid->Add(lookahead, 0, wxEXPAND);
    // The index is stored as "perf_vj_or_mediaserver_mode", so VJ has to stay 0 and Mediaserver 1.
    const wxString modes[] = {_("VJ"), _("Mediaserver")};
    vj_mode = new wxRadioBox(performance, wxID_ANY, _("VJ or Mediaserver Mode"), wxDefaultPosition, wxDefaultSize, 2,
                             modes, 1, wxRA_SPECIFY_ROWS);
    vj_mode->SetToolTip(_("Under high performance in VJ mode\nrendering will be halted\nto  keep the UI responsive"));
    grid->Add(vj_mode, 0, wxEXPAND);
    // Stored by index too: 0 is linear and 1 is block.
    const wxString filters[] = {_("Linear - default"), _("Block")};
    render_mode = new wxRadioBox(performance, wxID_ANY, _("Rendering Mode (r)"), wxDefaultPosition, wxDefaultSize, 2,
                                 filters, 1, wxRA_SPECIFY_ROWS);
    render_mode->SetToolTip(
        _("Change texture mode from linear to nearest\nto have no interpolated pixels and better preview accuracy"));
    grid->Add(render_mode, 0, wxEXPAND);
    page->Add(grid, 0, wxALL | wxEXPAND, 5);

    auto* memory = new wxStaticBoxSizer(wxHORIZONTAL, performance, _("Memory (r)"));
    // Fixed is index 0 and relative is index 1; fill(), write_back() and both memory methods
    // depend on this order.
    const wxString schemes[] = {_("Fixed Amount Of Memory"), _("Relative Amount Of Memory")};
    memory_scheme = new wxRadioBox(memory->GetStaticBox(), memory_scheme_id, _("Memory Allocation Scheme"),
                                   wxDefaultPosition, wxDefaultSize, 2, schemes, 1, wxRA_SPECIFY_COLS);
    memory->Add(memory_scheme, 0, wxALL, 5);
    // The text and the slider range below are provisional: on_memory_scheme() sets the unit, the
    // range and the amount to match the selected scheme.
    memory_unit = new wxStaticText(memory->GetStaticBox(), memory_unit_id, "XXX", wxDefaultPosition, wxSize(100, -1));
    memory_unit->SetFont(wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    fit_label(memory_unit, wxSize(100, -1));
    memory->Add(memory_unit, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    memory_amount = new wxSlider(memory->GetStaticBox(), memory_amount_id, 512, 0, 2048, wxDefaultPosition,
                                 wxSize(250, -1), slider_style);
    memory->Add(memory_amount, 1, wxALL | wxEXPAND, 5);
    page->Add(memory, 0, wxALL | wxEXPAND, 5);
    performance->SetSizer(page);
    notebook->AddPage(performance, _("Performance"));

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebook, 1, wxALL | wxEXPAND, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER);
    SetSizerAndFit(top);

    watchdog->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        update_watchdog_controls();
        // Skip() passes the event on, so handlers elsewhere can still react to the check box.
        event.Skip();
    });
    memory_scheme->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent& event) {
        on_memory_scheme();
        event.Skip();
    });
    // The amount is kept when the thumb is let go (and when the keyboard moved it).
    const auto amount_changed = [this](wxScrollEvent& event) {
        store_memory_amount();
        event.Skip();
    };
    memory_amount->Bind(wxEVT_SCROLL_THUMBRELEASE, amount_changed);
    memory_amount->Bind(wxEVT_SCROLL_CHANGED, amount_changed);
}

// Loads every control from the configuration, with a default for each missing value. It also
// writes: on_memory_scheme() at the end stores the scheme and its amount, so a configuration
// without memory settings has them after this call.
void qel_dialogperfstab::fill()
{
    {
        singleton_ref<qel_config> config;
        // ChangeValue() sets the text without sending a text event. Without stored values the
        // fields name this program and its folder.
        program->ChangeValue(config->get_string(stability_path, "executable", program_file()));
        directory->ChangeValue(config->get_string(stability_path, "directory", program_folder()));
        crash_callback->SetValue(config->get_bool(stability_path, "crashmail", true));
        // The index has to exist in the choice, so a stored 7 is shown as 3 and a stored -2 as 0.
        // The two radio boxes below are limited to 0..1 for the same reason.
        log_level->SetSelection(std::clamp(config->get_int(stability_path, "loglevel", 1), 0, 3));
        watchdog->SetValue(config->get_bool(stability_path, "watchdog", false));
    }
    // SetValue() on the check box sends no event, so the two text fields are enabled or disabled
    // by hand here.
    update_watchdog_controls();
    // Declared outside the block so that the scheme outlives the configuration reference, which is
    // released before on_memory_scheme() takes its own.
    wxString scheme;
    {
        singleton_ref<qel_config> config;
        framerate->SetValue(config->get_int(performance_path, "framerate", 25));
        vsync->SetValue(config->get_bool(performance_path, "vsync", false));
        antialiasing->SetValue(config->get_int(performance_path, "keystone_multisampling_size", 0));
        vj_mode->SetSelection(std::clamp(config->get_int(performance_path, "perf_vj_or_mediaserver_mode", 0), 0, 1));
        render_mode->SetSelection(std::clamp(config->get_int(performance_path, "perf_render_nearest_or_linear", 0), 0, 1));
        lookahead->SetValue(config->get_int(performance_path, "video_disk_seconds_loadahead", 8));
        scheme = config->get_string("/memory/", "scheme", "fixed");
    }
    // The selection has to be made before on_memory_scheme(), which reads the scheme from the
    // radio box. A stored text such as "other" selects relative and is then written back as
    // "relative".
    memory_scheme->SetSelection(relative_memory_scheme(scheme) ? 1 : 0);
    on_memory_scheme();
}

// Needs an earlier fill(), or the constructor's starting values, such as an empty program, would
// replace the stored ones. The program and the directory are stored even while the watchdog is
// off, so they are kept for when it is switched on again.
void qel_dialogperfstab::write_back()
{
    singleton_ref<qel_config> config;
    config->set_string(stability_path, "executable", program->GetValue());
    config->set_string(stability_path, "directory", directory->GetValue());
    config->set_bool(stability_path, "crashmail", crash_callback->GetValue());
    config->set_bool(stability_path, "watchdog", watchdog->GetValue());
    config->set_int(stability_path, "loglevel", log_level->GetSelection());
    config->set_int(performance_path, "framerate", framerate->GetValue());
    config->set_int(performance_path, "keystone_multisampling_size", antialiasing->GetValue());
    config->set_bool(performance_path, "vsync", vsync->GetValue());
    config->set_int(performance_path, "perf_vj_or_mediaserver_mode", vj_mode->GetSelection());
    config->set_int(performance_path, "perf_render_nearest_or_linear", render_mode->GetSelection());
    config->set_int(performance_path, "video_disk_seconds_loadahead", lookahead->GetValue());
    // The amount goes under the path of the selected scheme. The scheme itself isn't written here,
    // because on_memory_scheme() has already stored it.
    config->set_int(memory_scheme->GetSelection() == 1 ? "/memory/relative/" : "/memory/fixed/", "amount",
                    memory_amount->GetValue());
}

// Takes effect from the button itself; write_back() has no part in the password.
void qel_dialogperfstab::on_set_password()
{
    qel_password_protector::set_password();
}

// Only the enabled state follows the check box. The texts stay in the fields, so switching the
// watchdog off and on loses nothing.
void qel_dialogperfstab::update_watchdog_controls()
{
    program->Enable(watchdog->GetValue());
    directory->Enable(watchdog->GetValue());
}

// Stores the selected scheme and brings up its own amount. With 512 stored as fixed and 75 as
// relative, a switch to relative shows 75 in 0..100, and a switch back shows 512 in 0..2048.
void qel_dialogperfstab::on_memory_scheme()
{
    const bool relative = memory_scheme->GetSelection() == 1;
    int amount = 0;
    {
        singleton_ref<qel_config> config;
        config->set_string("/memory/", "scheme", relative ? "relative" : "fixed");
        // The radio box already shows the new scheme while the slider still holds the old one's
        // amount. The new amount is therefore read before anything is stored; otherwise 512
        // megabytes could end up as a percentage.
        amount = relative ? config->get_int("/memory/relative/", "amount", 75) : config->get_int("/memory/fixed/", "amount", 512);
    }
    // The range comes before the value: on the way from relative to fixed, an amount of 512 could
    // be cut to 100 while the old range still applied.
    memory_amount->SetRange(0, relative ? 100 : 2048);
    memory_amount->SetValue(amount);
    memory_unit->SetLabel(relative ? _("% of Memory") : _("MegaByte"));
    fit_label(memory_unit, wxSize(100, -1));
    // The new label may have another width, so the row is laid out again to place the slider
    // beside it. The check covers a label that is in no sizer.
    if (wxSizer* row = memory_unit->GetContainingSizer()) {
        row->Layout();
    }
    // Stores what the slider now holds, so a default of 75 or 512 becomes a stored value the first
    // time its scheme is shown.
    store_memory_amount();
}

// Chooses the path by the radio box, so it must only run when the slider already holds an amount
// of the selected scheme. on_memory_scheme() ensures this by setting the slider first.
void qel_dialogperfstab::store_memory_amount()
{
    singleton_ref<qel_config> config;
    config->set_int(memory_scheme->GetSelection() == 1 ? "/memory/relative/" : "/memory/fixed/", "amount",
                    memory_amount->GetValue());
}
