/*
 * Shows the job list as a grid with one row of controls per job, and owns the compress thread that
 * works through the list. The worker's reports are only queued as events on its thread; the
 * handlers bound in the constructor then touch the controls on the window's thread. The grid is
 * also the input: its controls are read back into the jobs before they are destroyed and rebuilt.
 * Window and worker share the job list, whose recursive lock lets the grid methods nest.
 */
#include "framepress/qelse_frame.h"

#include "platform/file_registry.h"
#include "shell/config_file.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

wxDEFINE_EVENT(qelse_evt_jobs_changed, wxThreadEvent);
wxDEFINE_EVENT(qelse_evt_job_error, wxThreadEvent);
wxDEFINE_EVENT(qelse_evt_all_done, wxThreadEvent);
wxDEFINE_EVENT(qelse_evt_progress_text, wxThreadEvent);
wxDEFINE_EVENT(qelse_evt_remaining_time, wxThreadEvent);

namespace {

const char* const window_title = "Vantorell Standalone Video Encoder";
// The window's own settings in the registry: the program's key, without a maker.
const char* const settings_file = "Software/framepress";
// Must match both the header table and the number of controls added per job in rebuild_job_grid,
// or cells slip into the wrong columns.
constexpr int header_count = 6;

// FromUTF8 gives an empty string for bytes that aren't valid UTF-8.
wxString from_utf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

std::string to_utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Cancelling gives an empty list, which on_open_video takes as nothing to add.
std::vector<std::string> choose_movies_with_dialog(wxWindow* parent)
{
    wxFileDialog dialog(parent, _("Any Video File"), wxEmptyString, wxEmptyString, "*.*",
                        wxFD_OPEN | wxFD_MULTIPLE, wxDefaultPosition, wxDefaultSize, "filedlg");
    std::vector<std::string> paths;
    if (dialog.ShowModal() == wxID_OK) {
        wxArrayString chosen;
        dialog.GetPaths(chosen);
        for (const wxString& path : chosen) {
            paths.push_back(to_utf8(path));
        }
    }
    return paths;
}

// Cancelling gives an empty string, which on_set_cache_path takes as no change.
std::string choose_folder_with_dialog(wxWindow* parent, const std::string& current)
{
    wxDirDialog dialog(parent, _("Set default absolute cache path"), from_utf8(current), wxDD_DEFAULT_STYLE,
                       wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    return dialog.ShowModal() == wxID_OK ? to_utf8(dialog.GetPath()) : std::string();
}

}  // namespace

// The decoders and the file name are copied out of the settings first, because the body ends by
// moving the settings into the compress thread.
qelse_frame::qelse_frame(qelse_compress_settings settings) :
    wxFrame(nullptr, wxID_ANY, _(window_title), wxDefaultPosition, wxSize(834, 463), wxDEFAULT_FRAME_STYLE, "frame"),
    estimates(settings.decoders),
    config_file(settings.config_file)
{
    // The handlers reach the dialogs through these members, so a replacement must also return an
    // empty result for a cancelled choice.
    choose_movies = [this] { return choose_movies_with_dialog(this); };
    choose_cache_folder = [this](const std::string& current) { return choose_folder_with_dialog(this, current); };
    show_message = [this](const wxString& text) {
        wxMessageBox(text, _("Message"), wxOK | wxCENTRE, this);
    };

    SetBackgroundColour(*wxWHITE);
    panel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(560, 280), wxSIMPLE_BORDER | wxVSCROLL | wxHSCROLL,
                                 "panel");
    panel->SetScrollRate(10, 10);

    wxMenu* file_menu = new wxMenu;
    file_menu->Append(qelse_id_open_video, _("Open Video\tCTRL+O"));
    file_menu->Append(qelse_id_set_cache_path, _("Set Cache Path"));
    show_errors_item = file_menu->AppendCheckItem(qelse_id_show_errors, _("Show Errors"));
    file_menu->Append(qelse_id_quit, _("Quit"));
    wxMenuBar* menus = new wxMenuBar;
    menus->Append(file_menu, _("File"));
    SetMenuBar(menus);

    // Field 0 holds the title, field 1 the run state or progress and field 2 the processor count;
    // the width -1 takes the space the others leave.
    wxStatusBar* status = CreateStatusBar(3, wxSTB_SIZEGRIP, wxID_ANY, "status_line");
    const int widths[3] = {-1, 200, 200};
    status->SetStatusWidths(3, widths);
    SetStatusText(_(window_title), 0);
    SetStatusText(_("Idle"), 1);

    wxButton* run = new wxButton(this, qelse_id_run, _("Run"), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
    wxButton* pause_button = new wxButton(this, qelse_id_pause, _("Pause"), wxDefaultPosition, wxDefaultSize, 0,
                                          wxDefaultValidator, "button");
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(run, 0, wxALL, 5);
    buttons->Add(pause_button, 0, wxALL, 5);
    wxBoxSizer* layout = new wxBoxSizer(wxVERTICAL);
    layout->Add(panel, 1, wxEXPAND | wxALL, 5);
    layout->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(layout);

    {
        const platform::file_registry registry = platform::file_registry::for_current_user();
        // This value is only loaded here and saved again on closing. Jobs take their folder from
        // "abspath" in the configuration file, which on_set_cache_path writes too.
        window_cache_path = registry.get(settings_file, "", "cachepath").value_or(std::string());
        // Errors show unless the operator turned them off.
        show_errors_item->Check(registry.get_number(settings_file, "", "showerr").value_or(1) != 0);
    }

    Bind(wxEVT_MENU, &qelse_frame::on_open_video, this, qelse_id_open_video);
    Bind(wxEVT_MENU, &qelse_frame::on_set_cache_path, this, qelse_id_set_cache_path);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, qelse_id_quit);
    Bind(wxEVT_BUTTON, &qelse_frame::on_run, this, qelse_id_run);
    Bind(wxEVT_BUTTON, &qelse_frame::on_pause, this, qelse_id_pause);
    // The two text events are posted with wxID_ANY and bound without an id. The three below are
    // bound to qelse_id_thread_event, so their posts must carry that id or the reports are lost.
    Bind(qelse_evt_progress_text, &qelse_frame::on_progress_text, this);
    Bind(qelse_evt_remaining_time, &qelse_frame::on_remaining_time, this);
    Bind(qelse_evt_job_error, &qelse_frame::on_show_error, this, qelse_id_thread_event);
    Bind(qelse_evt_all_done, &qelse_frame::on_all_done, this, qelse_id_thread_event);
    Bind(qelse_evt_jobs_changed, &qelse_frame::on_jobs_changed, this, qelse_id_thread_event);
    // Command events travel up from the controls to the window, so these two bindings also serve
    // rows created later.
    Bind(wxEVT_CHOICE, &qelse_frame::on_grid_changed, this);
    Bind(wxEVT_CHECKBOX, &qelse_frame::on_grid_changed, this);

    rebuild_job_grid();

    qelse_events& events = *this;
    // Created and started last, because the worker can report as soon as it runs and by then the
    // grid and the handlers are in place.
    compressor = std::make_unique<qelse_compressthread>(list, events, std::move(settings));
    compressor->start();
    // Asked of the thread object, since the setting itself may be 0 for one per processor.
    SetStatusText(_("CPU Cores: ") + wxString::Format("%d", compressor->processors()), 2);
}

// The worker is joined in this body, while the job list and the window it reports to are still
// whole, so closing can block for a while. The menu item is still readable too: the menu bar goes
// with the wxFrame base afterwards.
qelse_frame::~qelse_frame()
{
    {
        platform::file_registry registry = platform::file_registry::for_current_user();
        registry.set(settings_file, "", "cachepath", window_cache_path);
        registry.set(settings_file, "", "showerr", show_errors() ? "1" : "0");
    }
    // A running job ends through its cancel checks; nothing is posted to the window after this.
    compressor.reset();
}

bool qelse_frame::show_errors() const
{
    return show_errors_item && show_errors_item->IsChecked();
}

// --- Reports of the compress thread ---------------------------------------------------------

void qelse_frame::post(const wxEventType& type, int id, const std::string& text)
{
    // Runs on the worker's thread. wxQueueEvent may be called from there and takes the event over,
    // so it must be on the heap and must not be touched or freed afterwards.
    wxThreadEvent* event = new wxThreadEvent(type, id);
    event->SetString(from_utf8(text));
    wxQueueEvent(this, event);
}

void qelse_frame::jobs_changed()
{
    post(qelse_evt_jobs_changed, qelse_id_thread_event);
}

void qelse_frame::job_error()
{
    post(qelse_evt_job_error, qelse_id_thread_event);
}

void qelse_frame::all_done()
{
    post(qelse_evt_all_done, qelse_id_thread_event);
}

void qelse_frame::progress_text(const std::string& text)
{
    post(qelse_evt_progress_text, wxID_ANY, text);
}

void qelse_frame::remaining_time(const std::string& text)
{
    post(qelse_evt_remaining_time, wxID_ANY, text);
}

// --- Handlers -------------------------------------------------------------------------------

void qelse_frame::add_jobs(const std::vector<std::string>& paths)
{
    // Held over both steps, so the worker can't change the list between adding the jobs and
    // showing them; refresh_jobs takes the same lock again, which needs a recursive mutex.
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    list.add(paths);
    refresh_jobs();
}

void qelse_frame::on_open_video(wxCommandEvent&)
{
    const std::vector<std::string> paths = choose_movies();
    if (!paths.empty()) {
        list.add(paths);
        refresh_jobs();
    }
}

void qelse_frame::on_set_cache_path(wxCommandEvent&)
{
    std::string current;
    // A failed read leaves the text empty, and the dialog then opens without a preset folder.
    read_config_file_setting(config_file, cache_settings_path, "abspath", &current);
    const std::string chosen = choose_cache_folder(current);
    if (chosen.empty()) {
        return;
    }
    const std::string path = chosen.back() == '/' ? chosen : chosen + "/";
    window_cache_path = path;
    std::string error;
    // The worker needs no notice: cache_folder reads the file on each call, so a new path counts
    // for folders asked for from then on.
    if (!update_config_file_setting(config_file, cache_settings_path, "abspath", path, &error)) {
        show_message(_("Cannot store the cache path: ") + from_utf8(error));
    }
}

void qelse_frame::on_run(wxCommandEvent&)
{
    SetStatusText(_("Running"), 1);
    // Nothing is started here; the worker has been running since the constructor and takes jobs
    // from the list by itself.
    list.running = true;
}

// Shared by the button and the end of the last job, so the status reads "Paused" in both cases.
void qelse_frame::pause()
{
    SetStatusText(_("Paused"), 1);
    list.running = false;
}

void qelse_frame::on_pause(wxCommandEvent&)
{
    pause();
}

void qelse_frame::on_progress_text(wxThreadEvent& event)
{
    // Shares field 1 with "Running" and "Paused"; the latest text stays.
    SetStatusText(event.GetString(), 1);
}

void qelse_frame::on_remaining_time(wxThreadEvent& event)
{
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    // The event was queued earlier, so by now no row may be running, or the grid may not have it
    // yet. The text is then dropped.
    if (list.running_row >= 0 && static_cast<size_t>(list.running_row) < grid_rows.size()) {
        grid_rows[list.running_row].remaining->SetLabel(event.GetString());
    }
}

void qelse_frame::on_show_error(wxThreadEvent&)
{
    if (!show_errors()) {
        return;
    }
    // The text is copied under the lock and shown after its release; otherwise the worker would
    // wait for the list until the operator closes the message. Only the latest error is kept, so
    // two quick failures can show the same text twice.
    std::string error;
    {
        std::lock_guard<std::recursive_mutex> guard(list.lock);
        error = list.last_error;
    }
    show_message(from_utf8(error));
}

void qelse_frame::on_all_done(wxThreadEvent&)
{
    // This turns running off, so jobs added later wait until Run is pressed again.
    pause();
}

void qelse_frame::on_jobs_changed(wxThreadEvent& event)
{
    refresh_jobs();
    event.Skip();
}

void qelse_frame::on_grid_changed(wxCommandEvent& event)
{
    // Only a change made by the operator passes true; refresh_jobs passes false, so a rebuild
    // doesn't write states into the jobs.
    read_job_grid(true);
    event.Skip();
}

// --- The grid -------------------------------------------------------------------------------

void qelse_frame::refresh_jobs()
{
    // Reading comes first, because rebuilding destroys the controls and any setting found only
    // there. One lock over both steps keeps the list from changing in between.
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    read_job_grid(false);
    rebuild_job_grid();
}

void qelse_frame::read_job_grid(bool with_states)
{
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    // Rows and jobs are matched by index, which holds while jobs are only appended. With 3 rows
    // and 5 jobs, three are read and the new two get rows in the rebuild; more rows than jobs
    // means the match is lost, so nothing is read.
    if (grid_rows.size() > list.jobs.size()) {
        show_message(_("GUI and compressor out of sync, please restart"));
        return;
    }
    for (size_t i = 0; i < grid_rows.size(); ++i) {
        job_row& row = grid_rows[i];
        qelse_job& job = list.jobs[i];
        job.overwrite = row.overwrite->GetValue();
        // The selection index is the quality value itself, because the choices are filled in the
        // order 0, 1, 2 and so on.
        job.quality = row.quality->GetSelection();
        // Computed after the quality is read, since it depends on it; the movie is opened only if
        // its facts aren't cached yet.
        job.estimated = estimates.estimate_job_time(job);
        row.estimated->SetLabel(from_utf8(qelse_format_time_span(job.estimated)));
        // Only a state the operator picked: a row not rebuilt yet must not undo the compress
        // thread's latest change.
        if (with_states && row.state->GetSelection() != row.shown_state) {
            // Both values move together, so the pick is applied once. If the worker changes the
            // state later, an edit in another row finds selection and shown_state equal and leaves
            // the worker's state alone.
            job.state = row.state->GetSelection();
            row.shown_state = job.state;
        }
    }
}

void qelse_frame::rebuild_job_grid()
{
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    int scroll_x = 0;
    int scroll_y = 0;
    // GetViewStart and Scroll both count in scroll units, so the position can be put back
    // unchanged at the end.
    panel->GetViewStart(&scroll_x, &scroll_y);
    // Drawing stays off until Thaw, so an early return added in between would leave the window
    // frozen.
    Freeze();
    // This deletes the controls that grid_rows points to, so the rows must be cleared before
    // anything uses them.
    panel->DestroyChildren();
    grid_rows.clear();

    wxFlexGridSizer* grid = new wxFlexGridSizer(header_count, 0, 10);
    const struct {
        const char* text;
        int width;
    } headers[header_count] = {{"Filename", 200}, {"Overwrite", 70}, {"Quality", 70},
                               {"Estimated", 100}, {"Remaining", 100}, {"Status", 70}};
    for (const auto& header : headers) {
        wxStaticText* text = new wxStaticText(panel, wxID_ANY, _(header.text), wxDefaultPosition,
                                              wxSize(header.width, -1), wxALIGN_CENTRE_HORIZONTAL, "staticText");
        grid->Add(text, 0, wxALL, 2);
    }

    wxArrayString qualities;
    for (int i = 0; i < qelse_quality_count; ++i) {
        qualities.Add(_(qelse_quality_name(i)));
    }
    wxArrayString states;
    for (int i = 0; i < qelse_state_count; ++i) {
        states.Add(_(qelse_state_name(i)));
    }
    // Taken by reference, because a waiting job's new estimate is stored back into the list.
    for (qelse_job& job : list.jobs) {
        job_row row;
        // The path is for display: read_job_grid doesn't read this field, so typing in it doesn't
        // change the job.
        row.file = new wxTextCtrl(panel, wxID_ANY, from_utf8(job.path), wxDefaultPosition, wxSize(200, -1), 0,
                                  wxDefaultValidator, "text");
        row.overwrite = new wxCheckBox(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                       wxDefaultValidator, "check");
        row.overwrite->SetValue(job.overwrite);
        row.quality = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, qualities, 0,
                                   wxDefaultValidator, "choice");
        row.quality->SetSelection(job.quality);
        const wxString no_time = _("No time");
        row.estimated = new wxStaticText(panel, wxID_ANY, no_time);
        row.remaining = new wxStaticText(panel, wxID_ANY, no_time);
        row.state = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, states, 0, wxDefaultValidator,
                                 "choice");
        row.state->SetSelection(job.state);
        // Remembers what the row shows, so that read_job_grid can tell an operator's pick from a
        // state the worker has changed since.
        row.shown_state = job.state;

        // A waiting job has all its time ahead, so its estimate is also its remaining time, while
        // a ready one shows its stored value. Other states keep "No time" until on_remaining_time
        // fills in the running row.
        if (job.state == qelse_state_waiting) {
            job.estimated = estimates.estimate_job_time(job);
            row.remaining->SetLabel(from_utf8(qelse_format_time_span(job.estimated)));
        } else if (job.state == qelse_state_ready) {
            row.remaining->SetLabel(from_utf8(qelse_format_time_span(job.remaining)));
        }
        row.estimated->SetLabel(from_utf8(qelse_format_time_span(job.estimated)));

        grid->Add(row.file, 0, wxALL, 2);
        grid->Add(row.overwrite, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);
        grid->Add(row.quality, 0, wxALL, 2);
        grid->Add(row.estimated, 0, wxALL, 5);
        grid->Add(row.remaining, 0, wxALL, 5);
        grid->Add(row.state, 0, wxALL, 2);
        // Added in list order, which gives row i the job i that the other methods rely on.
        grid_rows.push_back(row);
    }
    // SetSizer also deletes the sizer of the previous grid.
    panel->SetSizer(grid);
    // Updates the scrollable size to the new rows; it must come before Scroll, which can't go
    // beyond that size.
    panel->FitInside();
    Thaw();
    Layout();
    panel->Scroll(scroll_x, scroll_y);
}
