#pragma once
// The main window: holds the main canvas and the menu bar, keeps the recent files and its
// placement, and runs the shutdown when it is closed.

#include <wx/filehistory.h>
#include <wx/frame.h>

#include <atomic>
#include <memory>

class qelGLCanvas;
class qel_revelosession;
template <class T>
class singleton_ref;

// Command ids of the main menu.
enum qel_menu_id {
    ID_RELOAD_EFFECTS = 6009,
    ID_OPEN_MOVIE = 6010,
    ID_SAVE_SET = 6011,
    ID_SAVE_SET_AS = 6012,
    ID_SAVE = 6013,
    ID_SAVE_AS = 6014,
    ID_LOAD = 6015,
    ID_LOAD_SET = 6016,
    ID_CLEAR_SET = 6017,
    ID_IMPORT_SET = 6018,
    ID_SETTINGS_SHADER = 6019,
    ID_ABOUT = 6020,
    ID_SETTINGS_IO = 6021,
    ID_SETTINGS_STABILITY = 6022,
    ID_SETTINGS_FILECACHE = 6023,
    ID_JAVASCRIPT_CONSOLE = 6024,
    ID_LOG_WINDOW = 6025,
    ID_SETTINGS_MEDIA = 6026,
    ID_SETTINGS_WINDOWS = 6027,
    ID_SAVE_OUTPUT_CORRECTION = 6028,
    ID_SAVE_OUTPUT_CORRECTION_AS = 6029,
    ID_LOAD_OUTPUT_CORRECTION = 6030,
    ID_UNDO = 6031,
    ID_REDO = 6032,
    ID_BEGIN_CAPTURING = 6033,
    ID_END_CAPTURING = 6034,
    ID_RECORD_FIXED_FRAME_TIMES = 6035,
    ID_RECORD_BEFORE_KEYSTONE = 6036,
    ID_MAKE_SCREENSHOT = 6037,
    ID_LOAD_PRELOAD = 6038,
    ID_CLEAR_PRELOAD = 6039,
    ID_IMPORT_MULTIPLE_CLIPS = 6040,
    ID_SAVE_PRELOAD = 6041,
    ID_SAVE_PRELOAD_AS = 6042,
    ID_LOAD_PLAYLIST = 6043,
    ID_SAVE_PLAYLIST = 6044,
    ID_SAVE_PLAYLIST_AS = 6045,
    ID_CLEAR_PLAYLIST = 6046,
    ID_PLAYLIST_WIZARD = 6047,
    ID_DEFINE_TIME_WARP = 6048,
    ID_RUN_TIME_WARP = 6049,
    ID_STOP_TIME_WARP = 6050,
    ID_DO_ONLY_WARPS = 6051,
    ID_LOAD_SHOWFILE = 6052,
    ID_EDIT_SHOWFILE = 6053,
    ID_CREATE_SHOWFILE = 6054,
    ID_GO_KIOSK_MODE = 6055,
    ID_CHECK_FOR_UPDATE = 6057,
    ID_LOAD_RECORDING_SESSION = 6070,
    ID_SAVE_RECORDING_SESSION = 6071,
    ID_NEXT_SPEAKER = 6072,
    ID_PREVIOUS_SPEAKER = 6073,
    ID_EXIT = 5006,
    ID_RECENT_FILE_FIRST = 5051,
    ID_RECENT_FILE_LAST = 5059,
};

class qelFrame : public wxFrame {
public:
    qelFrame(const wxString& title, const wxPoint& position, const wxSize& size);
    ~qelFrame() override;

    void SetFocus() override;

    // Builds the menu bar and attaches it; the capture menu is also handed to the application.
    void create_menu_bar();

    void add_to_recent_files(const wxString& name);
    // The recording session of the menu's "Recording Session" items, made on first use; the window
    // gets a status bar for its speaker then.
    qel_revelosession& recording_session();
    static void main_window_geometry(wxSize& size, wxPoint& position);
    void apply_main_window_geometry();
    // Sets the client size asked for, made smaller where the window with what the frame adds
    // around it (the menu bar, borders) would pass the screens.
    void set_fitted_client_size(wxSize client);

    // The shutdown sequence. It asks the operator first unless the program runs in kiosk mode or
    // the close is already decided (a termination signal).
    void shutdown(bool decided = false);

    // In kiosk mode only the kiosk overlay's dialog may open: the menu bar is greyed out and its
    // commands, also by their keys, are refused until kiosk mode ends. Brings the menu bar in line
    // with the editor's kiosk flag; the frame loop calls it every frame.
    void show_kiosk_mode();
    static bool in_kiosk_mode();

    std::atomic<qelGLCanvas*> main_canvas{nullptr};
    std::unique_ptr<wxFileHistory> recent_files;
    wxString current_set_file;

protected:
    // Refuses the menu's commands in kiosk mode.
    bool TryBefore(wxEvent& event) override;

private:
    void on_close(wxCloseEvent& event);
    void on_menu_exit(wxCommandEvent& event);
    void on_move(wxMoveEvent& event);
    void on_undo(wxCommandEvent& event);
    void on_redo(wxCommandEvent& event);
    void on_log_window(wxCommandEvent& event);
    void on_go_kiosk_mode(wxCommandEvent& event);
    // The About dialog at its remembered place; the place is kept after OK only.
    void on_about(wxCommandEvent& event);
    // "Media Settings": behind the settings password, with the frame loop suspended.
    void on_settings_media(wxCommandEvent& event);
    void on_begin_capturing(wxCommandEvent& event);
    void on_end_capturing(wxCommandEvent& event);
    void on_make_screenshot(wxCommandEvent& event);
    void on_open_movie(wxCommandEvent& event);
    void on_javascript_console(wxCommandEvent& event);
    // The effect manager scans its folder afresh, with the main GL context current.
    void on_recent_file(wxCommandEvent& event);

    wxMenu* warp_menu = nullptr;
    // The menu bar is greyed out for kiosk mode.
    bool menu_closed_for_kiosk = false;
    std::unique_ptr<singleton_ref<qel_revelosession>> session;
};
