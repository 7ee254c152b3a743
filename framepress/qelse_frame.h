#pragma once
// The encoder's window: the job list as a grid (file, overwrite, quality, estimated and remaining
// time, state), a "File" menu, "Run" and "Pause", and a status bar. Movies dropped on the grid or
// opened from the menu become Waiting jobs; "Run" lets the compress thread work through them.
//
// The window keeps its cache path and the "Show Errors" mark in the registry ("cachepath" and
// "showerr" of "Software/framepress", platform/file_registry.h). It reads orvella's configuration
// file and writes only "abspath" under "/filecache/", through "Set Cache Path".

#include "framepress/qelse_compressthread.h"
#include "framepress/qelse_estimate_cache.h"
#include "framepress/qelse_job.h"

#include <wx/event.h>
#include <wx/frame.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxCheckBox;
class wxChoice;
class wxMenuItem;
class wxScrolledWindow;
class wxStaticText;
class wxTextCtrl;

wxDECLARE_EVENT(qelse_evt_jobs_changed, wxThreadEvent);
wxDECLARE_EVENT(qelse_evt_job_error, wxThreadEvent);
wxDECLARE_EVENT(qelse_evt_all_done, wxThreadEvent);
wxDECLARE_EVENT(qelse_evt_progress_text, wxThreadEvent);
wxDECLARE_EVENT(qelse_evt_remaining_time, wxThreadEvent);

enum {
    qelse_id_open_video = 7003,
    qelse_id_set_cache_path = 7004,
    qelse_id_show_errors = 7005,
    qelse_id_quit = 7006,
    qelse_id_run = 7011,
    qelse_id_pause = 7013,
    qelse_id_thread_event = 13000,
};

class qelse_frame : public wxFrame, private qelse_events {
public:
    explicit qelse_frame(qelse_compress_settings settings = {});
    // Stores the window settings, stops the compress thread and waits for it.
    ~qelse_frame() override;

    // Appends one Waiting job per file and shows them.
    void add_jobs(const std::vector<std::string>& paths);
    // The grid's values into the list (without states), then the grid built anew from the list.
    void refresh_jobs();

    qelse_joblist& job_list() { return list; }
    wxScrolledWindow* job_panel() const { return panel; }
    const std::string& cache_path() const { return window_cache_path; }
    bool show_errors() const;

    // The controls of one row of the grid.
    struct job_row {
        wxTextCtrl* file = nullptr;
        wxCheckBox* overwrite = nullptr;
        wxChoice* quality = nullptr;
        wxStaticText* estimated = nullptr;
        wxStaticText* remaining = nullptr;
        wxChoice* state = nullptr;
        int shown_state = 0;  // the state the row was built with
    };
    const std::vector<job_row>& rows() const { return grid_rows; }

    // The dialogs the window opens, replaceable for tests: the movies to open (none when
    // cancelled), the cache folder to use given the current one (empty when cancelled), and a
    // message to show.
    std::function<std::vector<std::string>()> choose_movies;
    std::function<std::string(const std::string& current)> choose_cache_folder;
    std::function<void(const wxString& text)> show_message;

private:
    // qelse_events, called on the compress thread: each becomes a posted event.
    void jobs_changed() override;
    void job_error() override;
    void all_done() override;
    void progress_text(const std::string& text) override;
    void remaining_time(const std::string& text) override;
    void post(const wxEventType& type, int id, const std::string& text = std::string());

    void on_open_video(wxCommandEvent& event);
    void on_set_cache_path(wxCommandEvent& event);
    void on_run(wxCommandEvent& event);
    void on_pause(wxCommandEvent& event);
    void on_progress_text(wxThreadEvent& event);
    void on_remaining_time(wxThreadEvent& event);
    void on_show_error(wxThreadEvent& event);
    void on_all_done(wxThreadEvent& event);
    void on_jobs_changed(wxThreadEvent& event);
    void on_grid_changed(wxCommandEvent& event);

    void pause();
    // Controls into the list: overwrite, quality and a fresh estimate for every row, and the
    // states the user changed when with_states.
    void read_job_grid(bool with_states);
    void rebuild_job_grid();

    qelse_joblist list;
    qelse_estimate_cache estimates;
    std::string window_cache_path;
    std::string config_file;
    wxScrolledWindow* panel = nullptr;
    wxMenuItem* show_errors_item = nullptr;
    std::vector<job_row> grid_rows;
    std::unique_ptr<qelse_compressthread> compressor;
};
