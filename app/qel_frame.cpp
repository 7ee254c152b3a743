/*
 * Turns menu commands into calls on the program's long-lived objects, places the main window from
 * the stored settings, and takes the program down. The constructor binds command ids to handlers,
 * which look up the editor, set, renderer or timer when the command runs and do nothing when it
 * does not exist. create_menu_bar() later builds the menus that raise those ids, and TryBefore()
 * stands in front of the handlers to refuse menu commands in kiosk mode. The close box and the
 * Exit command both end in shutdown(), whose order matters: settings are saved first, then the
 * canvas is torn down, then the windows are destroyed. The atomic main_canvas pointer marks how
 * far this has come, since it is null once shutdown() has taken the canvas.
 */
#include <GL/glew.h>

#include "app/qel_frame.h"

#include "compositing/qel_render.h"
#include "control/msgsender.h"
#include "control/qel_IOdialog.h"
#include "control/qel_iotimer.h"
#include "dialogs/qel_dialog_about.h"
#include "dialogs/qel_dialogshowfile.h"
#include "dialogs/qel_jsconsole.h"
#include "dialogs/qel_messagebox.h"
#include "dialogs/qel_password_protector.h"
#include "keystone/qel_revelosession.h"
#include "media/qel_dialogmedia.h"
#include "media/qel_mediamanager.h"
#include "app/qel_app.h"
#include "app/qel_glcanvas.h"
#include "app/qel_slaveframe.h"
#include "app/qel_windows_settings.h"
#include "app/settings_commands.h"
#include "compositing/qel_effectmanager.h"
#include "app/showfile.h"
#include "app/update_check.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/window_helpers.h"
#include "shell/window_limits.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "widgets/global_undo.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_filesaveable.h"

#include <wx/menu.h>
#include <wx/thread.h>

#include <chrono>
#include <thread>

namespace {

const char* const main_path = "/windows/main/";

// The index is the place in the history, 0 being the newest file, so the keys run "mru_showfile0",
// "mru_showfile1" and so on. The constructor and add_to_recent_files() must build the key the same
// way, or the stored list is lost.
wxString recent_file_key(size_t index)
{
    return wxString::Format("mru_showfile%zu", index);
}

}  // namespace

// Reads the stored recent files and binds the commands, but makes no menus: recent_files has to be
// filled before create_menu_bar() copies it into its menu.
qelFrame::qelFrame(const wxString& title, const wxPoint& position, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, position, size,
              (wxDEFAULT_FRAME_STYLE & ~wxMINIMIZE_BOX) | wxCLIP_CHILDREN, "frame"),
      recent_files(std::make_unique<wxFileHistory>(9, ID_RECENT_FILE_FIRST))
{
    {
        singleton_ref<qel_config> config;
        // Counts down because AddFileToHistory() puts each name on top. With files stored under 0,
        // 1 and 2, they are added as 2, 1, 0, and file 0 ends up first again; counting up would
        // reverse the list at each start.
        for (int n = 9; n >= 0; --n) {
            const wxString name = config->get_string("/filesaving/lastfile/", recent_file_key(static_cast<size_t>(n)), "");
            // Unused keys read as an empty string and are left out, so that they make no blank
            // rows in the menu.
            if (!name.empty()) {
                recent_files->AddFileToHistory(name);
            }
        }
    }
    // on_close() does not skip the event, so the toolkit's default handler, which would destroy
    // the frame at once, never runs. That is what lets the user answer the shutdown question with
    // no and keep the window.
    Bind(wxEVT_CLOSE_WINDOW, &qelFrame::on_close, this);
    // An empty handler that does not skip counts as handling the event, so the background is not
    // cleared before the canvas draws over it, which would flicker.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_MOVE, &qelFrame::on_move, this);
    Bind(wxEVT_MENU, &qelFrame::on_menu_exit, this, ID_EXIT);
    Bind(wxEVT_MENU, &qelFrame::on_undo, this, ID_UNDO);
    Bind(wxEVT_MENU, &qelFrame::on_redo, this, ID_REDO);
    Bind(wxEVT_MENU, &qelFrame::on_log_window, this, ID_LOG_WINDOW);
    Bind(wxEVT_MENU, &qelFrame::on_go_kiosk_mode, this, ID_GO_KIOSK_MODE);
    Bind(wxEVT_MENU, &qelFrame::on_about, this, ID_ABOUT);
    Bind(wxEVT_MENU, [](wxCommandEvent&) { check_for_update(); }, ID_CHECK_FOR_UPDATE);
    Bind(wxEVT_MENU, &qelFrame::on_settings_media, this, ID_SETTINGS_MEDIA);
    Bind(wxEVT_MENU, &qelFrame::on_begin_capturing, this, ID_BEGIN_CAPTURING);
    Bind(wxEVT_MENU, &qelFrame::on_end_capturing, this, ID_END_CAPTURING);
    Bind(wxEVT_MENU, &qelFrame::on_make_screenshot, this, ID_MAKE_SCREENSHOT);
    Bind(wxEVT_MENU, &qelFrame::on_open_movie, this, ID_OPEN_MOVIE);
    Bind(wxEVT_MENU, &qelFrame::on_javascript_console, this, ID_JAVASCRIPT_CONSOLE);
    // One handler serves the whole id range; on_recent_file() works out the entry from the
    // distance to the first id. The history object was given the same first id, and the two must
    // stay equal.
    Bind(wxEVT_MENU, &qelFrame::on_recent_file, this, ID_RECENT_FILE_FIRST, ID_RECENT_FILE_LAST);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { qel_windows_settings::run(*this); }, ID_SETTINGS_WINDOWS);
    // After the key or the menu's event: a dialog run from inside the key's handling never gets
    // the keys pressed in it.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { CallAfter([this] { edit_io_settings(this); }); }, ID_SETTINGS_IO);
    // The time warp of the timer device.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (qel_iotimer* timer = qel_iotimer::instance()) {
            timer->edit_timewarp_settings(this);
        }
    }, ID_DEFINE_TIME_WARP);
    Bind(wxEVT_MENU, [](wxCommandEvent&) {
        if (qel_iotimer* timer = qel_iotimer::instance()) {
            timer->start_timewarp();
        }
    }, ID_RUN_TIME_WARP);
    Bind(wxEVT_MENU, [](wxCommandEvent&) {
        if (qel_iotimer* timer = qel_iotimer::instance()) {
            timer->reset_timewarp();
        }
    }, ID_STOP_TIME_WARP);
    Bind(wxEVT_MENU, [](wxCommandEvent& event) {
        if (qel_iotimer* timer = qel_iotimer::instance()) {
            // The tick reaches the timer only if there is one at this moment. shutdown() saves the
            // setting from the menu item itself, so a tick made without a timer is still stored.
            timer->do_only_warps = event.IsChecked();
        }
    }, ID_DO_ONLY_WARPS);
    // The packed show file, the editor's document.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        qel_editor* editor = qel_editor::instance();
        // The name is read after open() has returned true, because only then is the current file
        // the one just opened; a false result leaves the recent list alone.
        if (editor && editor->open()) {
            add_to_recent_files(wxString::FromUTF8(editor->get_current_file()));
        }
    }, ID_LOAD);
    Bind(wxEVT_MENU, [](wxCommandEvent&) {
        if (qel_editor* editor = qel_editor::instance()) {
            editor->save();
        }
    }, ID_SAVE);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        qel_editor* editor = qel_editor::instance();
        if (editor && editor->save_as()) {
            add_to_recent_files(wxString::FromUTF8(editor->get_current_file()));
        }
    }, ID_SAVE_AS);
    // Show files: loaded, edited in place and assembled with the show file dialog.
    const auto ask_for_showfile = [](bool open, const wxString& message) {
        // An empty string is the answer for a cancelled dialog, and the three commands below test
        // for it before they touch a file.
        file_dialog_request request;
        request.open = open;
        request.message = message;
        request.wildcard = "*.qelshowfile";
        const file_dialog_answer answer = modal_dialogs::current().choose_file(request);
        return answer.confirmed ? answer.path : wxString();
    };
    Bind(wxEVT_MENU, [ask_for_showfile](wxCommandEvent&) {
        const wxString path = ask_for_showfile(true, _("Load Showfile"));
        if (!path.empty()) {
            load_showfile(path);
        }
    }, ID_LOAD_SHOWFILE);
    Bind(wxEVT_MENU, [this, ask_for_showfile](wxCommandEvent&) {
        const wxString path = ask_for_showfile(true, _("Load Showfile"));
        qel_dialogshowfile::member_paths paths;
        // The paths are read before the dialog is made, so a cancelled choice or a show file that
        // cannot be read ends the command without showing an empty dialog.
        if (path.empty() || !qel_dialogshowfile::read_showfile(path, paths)) {
            return;
        }
        qel_dialogshowfile dialog(this, _("Assemble a Showfile"));
        dialog.set_paths(paths);
        // The order of the two tests matters: save_showfile() runs only after OK, and writes back
        // to the path that was read. Cancel therefore neither changes the file nor reports an
        // error.
        if (dialog.ShowModal() == wxID_OK && !dialog.save_showfile(path)) {
            report_error("The show file " + path + " could not be written");
        }
    }, ID_EDIT_SHOWFILE);
    Bind(wxEVT_MENU, [this, ask_for_showfile](wxCommandEvent&) {
        qel_dialogshowfile dialog(this, _("Assemble a Showfile"));
        // Here the contents are chosen first and the file name second; giving up at either step
        // writes nothing.
        if (dialog.ShowModal() != wxID_OK) {
            return;
        }
        const wxString path = ask_for_showfile(false, _("Save Showfile As ..."));
        if (!path.empty() && !dialog.save_showfile(path)) {
            report_error("The show file " + path + " could not be written");
        }
    }, ID_CREATE_SHOWFILE);
    // The set's document commands.
    const auto on_set = [this](int id, void (*command)(qel_set&)) {
        // The handler keeps a copy of the function pointer, not a reference, because on_set and
        // its arguments are gone when the constructor returns while the binding lives on. For the
        // same reason the commands passed in cannot capture anything: only a lambda without
        // captures converts to such a pointer.
        Bind(wxEVT_MENU, [command](wxCommandEvent&) {
            if (qel_set* set = qel_set::instance()) {
                command(*set);
            }
        }, id);
    };
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (qel_set* set = qel_set::instance()) {
            set->open_set_with_restore();
            add_to_recent_files(wxString::FromUTF8(set->get_current_file()));
        }
    }, ID_LOAD_SET);
    on_set(ID_SAVE_SET, [](qel_set& set) { set.save(); });
    on_set(ID_SAVE_SET_AS, [](qel_set& set) { set.save_as(); });
    on_set(ID_CLEAR_SET, [](qel_set& set) { set.clear_set(); });
    on_set(ID_IMPORT_SET, [](qel_set& set) { set.open(); });
    // The preload bank's document commands.
    const auto on_preload = [this](int id, void (*command)(qel_preloadbank&)) {
        Bind(wxEVT_MENU, [command](wxCommandEvent&) {
            if (qel_editor* editor = qel_editor::instance()) {
                // The bank is a member of the editor and not an object of its own, so checking the
                // editor is enough and the reference must not be kept beyond the call.
                command(editor->preload_bank);
            }
        }, id);
    };
    on_preload(ID_LOAD_PRELOAD, [](qel_preloadbank& bank) { bank.open(); });
    on_preload(ID_SAVE_PRELOAD, [](qel_preloadbank& bank) { bank.save(); });
    on_preload(ID_SAVE_PRELOAD_AS, [](qel_preloadbank& bank) { bank.save_as(); });
    on_preload(ID_CLEAR_PRELOAD, [](qel_preloadbank& bank) { bank.clear_places(); });
    on_preload(ID_IMPORT_MULTIPLE_CLIPS, [](qel_preloadbank& bank) { bank.import_media_files(); });
    // The keystone editor's document commands ("Output Correction").
    const auto on_keystone = [this](int id, bool (*command)(qel_filesaveable&)) {
        Bind(wxEVT_MENU, [command](wxCommandEvent&) {
            qel_editor* editor = qel_editor::instance();
            // Two things can be absent here, the editor and its keystone document; both give null
            // and the command is dropped. The bool the command returns is not used.
            if (qel_filesaveable* document = editor ? editor->keystone_document() : nullptr) {
                command(*document);
            }
        }, id);
    };
    on_keystone(ID_LOAD_OUTPUT_CORRECTION, [](qel_filesaveable& document) { return document.open(); });
    on_keystone(ID_SAVE_OUTPUT_CORRECTION, [](qel_filesaveable& document) { return document.save(); });
    on_keystone(ID_SAVE_OUTPUT_CORRECTION_AS, [](qel_filesaveable& document) { return document.save_as(); });
    // The first of these four commands to be used creates the session, through
    // recording_session(); until then the window needs no status bar for it.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { recording_session().open(); }, ID_LOAD_RECORDING_SESSION);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { recording_session().save(); }, ID_SAVE_RECORDING_SESSION);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { recording_session().step_speaker(true); }, ID_NEXT_SPEAKER);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { recording_session().step_speaker(false); }, ID_PREVIOUS_SPEAKER);

    // The playlist's document commands.
    const auto on_playlist = [this](int id, void (*command)(qel_playlist&)) {
        Bind(wxEVT_MENU, [command](wxCommandEvent&) {
            qel_editor* editor = qel_editor::instance();
            // Unlike the preload bank, the playlist is held by pointer and can be null while the
            // editor exists, so both are tested.
            if (editor && editor->playlist) {
                command(*editor->playlist);
            }
        }, id);
    };
    on_playlist(ID_LOAD_PLAYLIST, [](qel_playlist& playlist) { playlist.open(); });
    on_playlist(ID_SAVE_PLAYLIST, [](qel_playlist& playlist) { playlist.save(); });
    on_playlist(ID_SAVE_PLAYLIST_AS, [](qel_playlist& playlist) { playlist.save_as(); });
    // Clearing has no call of its own: it goes through apply_grid_size(), so a change to that
    // method also changes this command.
    on_playlist(ID_CLEAR_PLAYLIST, [](qel_playlist& playlist) { playlist.apply_grid_size(); });
    on_playlist(ID_PLAYLIST_WIZARD, [](qel_playlist& playlist) { playlist.create_from_preloads(); });
    bind_settings_commands(*this);
}

// Runs some time after shutdown(), as Destroy() on a frame only queues the deletion. The session
// is released first, while the frame and its status bar still exist; the base class deletes the
// child windows after this body.
qelFrame::~qelFrame()
{
    session.reset();
    main_canvas = nullptr;
    // The menu goes with the frame.
    wxGetApp().capture_menu = nullptr;
}

// Creates the session on first use and keeps it until the frame is destroyed. Later calls return
// the same object and leave the status bar as it is.
qel_revelosession& qelFrame::recording_session()
{
    if (!session) {
        session = std::make_unique<singleton_ref<qel_revelosession>>();
        // The four fields must exist before show_status() is called. A status bar that is already
        // there is kept, since a frame holds just one.
        if (!GetStatusBar()) {
            CreateStatusBar(4);
        }
        (*session)->show_status();
    }
    // The first star goes through the unique_ptr, the second through the singleton_ref it holds.
    // The caller gets a plain reference that is valid only as long as session is set.
    return **session;
}

// Hands the keyboard focus on to the canvas, so key presses arrive there and not at the frame. The
// pointer is loaded once, so the test and the call use the same value; once shutdown() has taken
// the canvas, this does nothing.
void qelFrame::SetFocus()
{
    if (qelGLCanvas* canvas = main_canvas.load()) {
        canvas->SetFocus();
    }
}

// Menus are made with new and never deleted here: each passes to the menu it is appended to or to
// the bar, and the bar to the frame. The text after a tab in a label is its keyboard shortcut.
void qelFrame::create_menu_bar()
{
    auto* file = new wxMenu;
    file->Append(ID_LOAD, _("Load\tCTRL+L"));
    file->Append(ID_SAVE, _("Save\tCTRL+S"));
    file->Append(ID_SAVE_AS, _("Save as..\tCTRL+SHIFT+S"));
    auto* showfile = new wxMenu;
    showfile->Append(ID_LOAD_SHOWFILE, _("Load Showfile"));
    showfile->Append(ID_EDIT_SHOWFILE, _("Edit Showfile"));
    showfile->Append(ID_CREATE_SHOWFILE, _("Create Showfile"));
    file->AppendSubMenu(showfile, _("Showfile"));
    auto* recent = new wxMenu;
    // UseMenu() makes later additions to the history appear in this menu, while AddFilesToMenu()
    // only fills in the names known now. Without the first, add_to_recent_files() would change the
    // settings but not the visible list.
    recent_files->UseMenu(recent);
    recent_files->AddFilesToMenu(recent);
    file->AppendSubMenu(recent, _("Recent files"));
    file->AppendSeparator();
    file->Append(ID_OPEN_MOVIE, _("Open Movie\tCTRL+O"));
    file->AppendSeparator();
    file->Append(ID_UNDO, _("Undo\tCTRL+Z"));
    file->Append(ID_REDO, _("Redo\tCTRL+SHIFT+Z"));
    file->Append(ID_EXIT, _("Exit\tCTRL+X"));
    file->AppendSeparator();
    file->Append(ID_GO_KIOSK_MODE, _("Go Kiosk Mode"));

    auto* set = new wxMenu;
    set->Append(ID_LOAD_SET, _("Load Set"));
    set->Append(ID_SAVE_SET, _("Save Set"));
    set->Append(ID_SAVE_SET_AS, _("Save Set as.."));
    set->Append(ID_CLEAR_SET, _("Clear Set"));
    set->Append(ID_IMPORT_SET, _("Import Set"));

    auto* preload = new wxMenu;
    preload->Append(ID_LOAD_PRELOAD, _("Load Preload"));
    preload->Append(ID_SAVE_PRELOAD, _("Save Preload"));
    preload->Append(ID_SAVE_PRELOAD_AS, _("Save Preload as.."));
    preload->Append(ID_CLEAR_PRELOAD, _("Clear Preload"));
    preload->Append(ID_IMPORT_MULTIPLE_CLIPS, _("Import Multiple Clips"));

    // Kept as a member because shutdown() reads the "Do only warps" tick from it. It is null until
    // this method has run, which shutdown() allows for.
    warp_menu = new wxMenu;
    warp_menu->Append(ID_LOAD_PLAYLIST, _("Load Playlist"));
    warp_menu->Append(ID_SAVE_PLAYLIST, _("Save Playlist"));
    warp_menu->Append(ID_SAVE_PLAYLIST_AS, _("Save Playlist as.."));
    warp_menu->Append(ID_CLEAR_PLAYLIST, _("Clear Playlist"));
    warp_menu->Append(ID_PLAYLIST_WIZARD, _("Wizard ..."), _("Create Playlist from Preloads or Textfile"));
    warp_menu->AppendSeparator();
    warp_menu->Append(ID_DEFINE_TIME_WARP, _("Define Time Warp"));
    warp_menu->Append(ID_RUN_TIME_WARP, _("Run Time Warp\tCTRL+t"));
    warp_menu->Append(ID_STOP_TIME_WARP, _("Stop Time Warp\tCTRL+SHIFT+t"));
    warp_menu->AppendCheckItem(ID_DO_ONLY_WARPS, _("Do only warps"));

    auto* keystone = new wxMenu;
    keystone->Append(ID_LOAD_OUTPUT_CORRECTION, _("Load Output Correction"));
    keystone->Append(ID_SAVE_OUTPUT_CORRECTION, _("Save Output Correction"));
    keystone->Append(ID_SAVE_OUTPUT_CORRECTION_AS, _("Save Output Correction As"));
    keystone->AppendSeparator();
    keystone->Append(ID_LOAD_RECORDING_SESSION, _("Load Recording Session"));
    keystone->Append(ID_SAVE_RECORDING_SESSION, _("Save Recording Session"));
    keystone->Append(ID_NEXT_SPEAKER, _("Next Speaker"));
    keystone->Append(ID_PREVIOUS_SPEAKER, _("Previous Speaker"));

    auto* capture = new wxMenu;
    capture->Append(ID_BEGIN_CAPTURING, _("&Begin Capturing\tSHIFT+CTRL+A"));
    capture->Append(ID_END_CAPTURING, _("&End Capturing\tSHIFT+CTRL+B"));
    capture->AppendCheckItem(ID_RECORD_BEFORE_KEYSTONE, _("Record before keystone"));
    capture->AppendCheckItem(ID_RECORD_FIXED_FRAME_TIMES, _("Record in fixed frame times"));
    capture->AppendSeparator();
    capture->Append(ID_MAKE_SCREENSHOT, _("&Make Screenshot\tSHIFT+CTRL+P"));

    auto* settings = new wxMenu;
    settings->Append(ID_SETTINGS_IO, _("&Input and Output - Keyboard, Midi, DMX etc.\tSHIFT+1"));
    settings->Append(ID_SETTINGS_MEDIA, _("&Media - Clips,Images,Live,Virtual\tCTRL+2"));
    settings->Append(ID_SETTINGS_SHADER, _("&Shader - Management,Download\tCTRL+3"));
    settings->Append(ID_SETTINGS_WINDOWS, _("&Windows - Misc\tCTRL+4"));
    settings->Append(ID_SETTINGS_STABILITY, _("&Stability - Memory,Performance\tCTRL+5"));
    settings->Append(ID_SETTINGS_FILECACHE, _("&Filecache - Behaviour,Management\tCTRL+6"));
    settings->Append(ID_JAVASCRIPT_CONSOLE, _("Open Javascript Console\tSHIFT+CTRL+J"));
    settings->Append(ID_LOG_WINDOW, _("Error and Log Window\tSHIFT+CTRL+L"));
    settings->AppendSeparator();
    settings->Append(ID_ABOUT, _("About Vantorell"));
    settings->AppendSeparator();
    settings->Append(ID_CHECK_FOR_UPDATE, _("Check for update"));
    settings->AppendSeparator();
    settings->Append(ID_RELOAD_EFFECTS, _("Reload Effects\tSHIFT+CTRL+R"));

    auto* bar = new wxMenuBar;
    bar->Append(file, _("&File"));
    bar->Append(set, _("&Set"));
    bar->Append(preload, _("&Preload"));
    bar->Append(warp_menu, _("&Playlist"));
    bar->Append(keystone, _("&Keystone+Softedge"));
    bar->Append(capture, _("&Capture and Screenshot"));
    bar->Append(settings, _("&Settings"));
    SetMenuBar(bar);
    // GTK never matches the menu's Shift+1 (the key arrives as "!", which the canvas's input
    // method takes as text): the window's own accelerator table, which sees the key before the
    // text, carries it.
    wxAcceleratorEntry io_settings_key(wxACCEL_SHIFT, '1', ID_SETTINGS_IO);
    // The table copies its entries, so the local entry may go out of scope afterwards.
    SetAcceleratorTable(wxAcceleratorTable(1, &io_settings_key));
    wxGetApp().capture_menu = capture;
}

// A new name moves the others down one place, so all keys are written again and not just the
// first. With a and b stored, adding c gives 0 = c, 1 = a, 2 = b. A name already in the list moves
// to the top and makes no second entry. The history holds nine names, so keys 0 to 8 are written
// at most.
void qelFrame::add_to_recent_files(const wxString& name)
{
    recent_files->AddFileToHistory(name);
    singleton_ref<qel_config> config;
    for (size_t i = 0; i < recent_files->GetCount(); ++i) {
        config->set_string("/filesaving/lastfile/", recent_file_key(i), recent_files->GetHistoryFile(i));
    }
}

namespace {

// The specified placement ("sizeX", "sizeY", "posX", "posY") within the screens.
void specified_geometry(wxSize& size, wxPoint& position)
{
    singleton_ref<qel_config> config;
    // The size is limited first because the position is then fitted for a window of that size; the
    // other way round, a shrunken window would be placed for its old extent.
    size = clamp_window_size("main window size",
                             wxSize(config->get_int(main_path, "sizeX", 1024), config->get_int(main_path, "sizeY", 650)));
    position = clamp_window_position(
        "main window position", wxPoint(config->get_int(main_path, "posX", 100), config->get_int(main_path, "posY", 100)),
        size);
}

// The placement at the last shutdown within the screens; -1 (the platform chooses) stays.
void last_geometry(wxSize& size, wxPoint& position)
{
    singleton_ref<qel_config> config;
    const wxSize stored(config->get_int(main_path, "lastsizeX", 1024), config->get_int(main_path, "lastsizeY", 650));
    const wxSize limited = clamp_window_size("main window size", stored);
    // Each axis is decided alone: a stored size of 1024 by -1 returns the limited width and keeps
    // -1 for the height.
    size = wxSize(stored.x == -1 ? -1 : limited.x, stored.y == -1 ? -1 : limited.y);
    const wxPoint where(config->get_int(main_path, "lastposX", 100), config->get_int(main_path, "lastposY", 100));
    // Uses the limited size and not the returned one, which may hold -1 and is then no real extent
    // to fit a position for.
    const wxPoint inside = clamp_window_position("main window position", where, limited);
    position = wxPoint(where.x == -1 ? -1 : inside.x, where.y == -1 ? -1 : inside.y);
}

}  // namespace

void qelFrame::main_window_geometry(wxSize& size, wxPoint& position)
{
    bool specified = true;
    {
        singleton_ref<qel_config> config;
        // True, also the default, selects the placement typed into the settings; false selects the
        // one saved by the last shutdown().
        specified = config->get_bool(main_path, "rememberorspecify", true);
    }
    if (specified) {
        specified_geometry(size, position);
    } else {
        last_geometry(size, position);
    }
}

// Applies the stored placement to the existing window. The two cases need different calls because
// they store different sizes: the specified one is the client area, while the last one is the
// outer size that shutdown() takes from GetSize(). Mixing them would make the window grow or
// shrink by its borders.
void qelFrame::apply_main_window_geometry()
{
    bool specified = true;
    {
        singleton_ref<qel_config> config;
        specified = config->get_bool(main_path, "rememberorspecify", true);
    }
    wxSize size;
    wxPoint position;
    if (specified) {
        specified_geometry(size, position);
        set_fitted_client_size(size);
        Move(position);
    } else {
        last_geometry(size, position);
        // With this flag a -1 means "leave as it is": a stored x of -1 keeps the present x while
        // the other three values are applied.
        SetSize(position.x, position.y, size.x, size.y, wxSIZE_USE_EXISTING);
    }
}

// Keeps a locked window in place by putting it back at the specified size and position after a
// move. This uses the specified placement even when the settings say to remember the last one.
void qelFrame::on_move(wxMoveEvent& event)
{
    // Skipped first, so that the toolkit's own handling of the move takes place whichever way this
    // method returns.
    event.Skip();
    // Moves made by the program during start-up and shutdown must not be undone. Holding Ctrl lets
    // the user move a locked window.
    if (starting_up || shutting_down || wxGetKeyState(WXK_CONTROL)) {
        return;
    }
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool(main_path, "lock_window", false)) {
            return;
        }
    }
    wxSize size;
    wxPoint position;
    specified_geometry(size, position);
    set_fitted_client_size(size);
    Move(position);
}

// Gives the client area the wanted size, then shrinks it if borders, title and menu push the outer
// window past the limits. With a client of 1024 by 650 and decorations of 10 by 60, the outer size
// is 1034 by 710; if the limits cut that to 1000 by 700, the client becomes 990 by 640.
void qelFrame::set_fitted_client_size(wxSize client)
{
    SetClientSize(client);
    // The decorations can be measured only after the size has been set, as the difference between
    // outer and client size. If there is none on either axis, there is nothing to correct for.
    const wxSize extra = GetSize() - GetClientSize();
    if (extra.x <= 0 && extra.y <= 0) {
        return;
    }
    const wxSize outer = limit_window_size(client + extra, current_size_limits());
    // The inner minimum keeps this from enlarging the client beyond what was asked. The outer
    // maximum covers limits smaller than the decorations, where the subtraction would give zero or
    // less.
    const wxSize fitted(std::max(1, std::min(client.x, outer.x - extra.x)), std::max(1, std::min(client.y, outer.y - extra.y)));
    if (fitted != client) {
        SetClientSize(fitted);
    }
}

void qelFrame::on_close(wxCloseEvent&)
{
    try {
        // An exception must not travel on into the toolkit's event dispatch, so it ends here.
        shutdown();
    } catch (...) {
    }
}

void qelFrame::on_menu_exit(wxCommandEvent&)
{
    try {
        shutdown();
    } catch (...) {
    }
}

void qelFrame::on_undo(wxCommandEvent&)
{
    global_undo();
}

void qelFrame::on_redo(wxCommandEvent&)
{
    global_redo();
}

void qelFrame::on_log_window(wxCommandEvent&)
{
    wxGetApp().show_log_window();
}

void qelFrame::on_about(wxCommandEvent&)
{
    qel_dialog_about dialog(this, wxEmptyString);
    dialog.Move(get_dialog_position("About"));
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    // The position is stored only after OK; closing the box any other way keeps the earlier one.
    singleton_ref<qel_config> config;
    store_dialog_position(*config, "About", dialog.GetPosition());
}

void qelFrame::on_go_kiosk_mode(wxCommandEvent&)
{
    if (qel_editor* editor = qel_editor::instance()) {
        // The flag has to be set before show_kiosk_mode(), which reads it back through
        // in_kiosk_mode(). Without an editor there is nowhere to keep it, and the menus stay open.
        editor->kiosk = 1;
    }
    show_kiosk_mode();
}

bool qelFrame::in_kiosk_mode()
{
    const qel_editor* editor = qel_editor::instance();
    return editor && editor->kiosk;
}

// Brings the menu bar in line with the editor's kiosk flag, in both directions.
// menu_closed_for_kiosk holds the state last shown, so repeated calls neither touch the bar nor
// log again.
void qelFrame::show_kiosk_mode()
{
    const bool kiosk = in_kiosk_mode();
    wxMenuBar* bar = GetMenuBar();
    // Without a menu bar the remembered state is left unchanged, so a later call still closes the
    // menus once the bar exists.
    if (kiosk == menu_closed_for_kiosk || !bar) {
        return;
    }
    menu_closed_for_kiosk = kiosk;
    for (size_t menu = 0; menu < bar->GetMenuCount(); ++menu) {
        bar->EnableTop(menu, !kiosk);
    }
    log_printf(kiosk ? "qelFrame - kiosk mode: the menu bar is closed until kiosk mode ends"
                     : "qelFrame - kiosk mode ended: the menu bar is open again");
}

// The toolkit calls this before the bound handlers, and true means the event is finished. It stops
// commands from shortcuts as well as from the menus, ID_EXIT among them. The close event has
// another type and still gets through.
bool qelFrame::TryBefore(wxEvent& event)
{
    if (event.GetEventType() == wxEVT_MENU && in_kiosk_mode()) {
        // The editor's flag may have been set without on_go_kiosk_mode(), so the bar is brought up
        // to date here too.
        show_kiosk_mode();
        log_printf("qelFrame - kiosk mode: menu command %d refused", event.GetId());
        return true;
    }
    return wxFrame::TryBefore(event);
}

void qelFrame::on_settings_media(wxCommandEvent&)
{
    if (!qel_password_protector::ask_to_unlock(nullptr)) {
        return;
    }
    // Declared outside the block so that the dialog and the frame loop suspender are gone before
    // Close() starts the shutdown; the canvas would otherwise be torn down while both still exist.
    bool restart = false;
    {
        qel_frameloop_suspender suspend;
        qel_dialogmedia dialog(this, _("Media Settings"));
        dialog.fill_on_ok_controls();
        dialog.Move(get_dialog_position("Media"));
        if (dialog.ShowModal() == wxID_OK) {
            // Settings from these controls are written only on OK. After a cancel, restart stays
            // false even if the dialog had asked for it.
            dialog.write_on_ok_settings();
            restart = dialog.restart_requested;
        }
    }
    if (restart) {
        // Goes through on_close() and shutdown(), so the user may still be asked and can say no.
        Close();
    }
}

void qelFrame::on_begin_capturing(wxCommandEvent&)
{
    if (qel_render* render = qel_render::instance()) {
        render->begin_capture();
    }
}

void qelFrame::on_end_capturing(wxCommandEvent&)
{
    if (qel_render* render = qel_render::instance()) {
        render->end_capture();
    }
}

void qelFrame::on_make_screenshot(wxCommandEvent&)
{
    qel_render* render = qel_render::instance();
    if (!render) {
        return;
    }
    // The folder is asked for only while the renderer has none. Cancelling gives up the
    // screenshot, and a chosen folder is handed to the renderer before the request is made.
    if (render->outputs.get_screenshot_folder().empty()) {
        folder_dialog_request request;
        request.message = _("Select directory for screenshot");
        const folder_dialog_answer answer = modal_dialogs::current().choose_folder(request);
        if (!answer.confirmed) {
            return;
        }
        render->set_screenshot_folder(std::string(answer.path.utf8_str()));
    }
    render->request_screenshot("");
}

void qelFrame::on_open_movie(wxCommandEvent&)
{
    if (qel_mediamanager* manager = qel_mediamanager::instance()) {
        // The fence covers the whole media dialog and is released at the end of this block, before
        // the editor changes its tab. The tab is selected even if nothing was opened.
        glcontextfence fence;
        manager->open_media_dialog(true);
    }
    if (qel_editor* editor = qel_editor::instance()) {
        editor->select_live_editor_tab();
    }
}

void qelFrame::on_javascript_console(wxCommandEvent&)
{
    qel_jsconsole::show_console();
    SetFocus();
}

void qelFrame::on_recent_file(wxCommandEvent& event)
{
    // The third entry has the id ID_RECENT_FILE_FIRST + 2 and gives index 2. The bound id range
    // can be longer than the list, hence the check below; a negative distance would become a huge
    // number and fail it too.
    const size_t index = static_cast<size_t>(event.GetId() - ID_RECENT_FILE_FIRST);
    if (index >= recent_files->GetCount()) {
        return;
    }
    const wxString name = recent_files->GetHistoryFile(index);
    if (!name.empty()) {
        load_showfile(name);
    }
}

// Asks, unless the caller has already decided, then saves the last settings and destroys the
// windows. Saying no returns before anything has changed. A second call stops at the canvas test,
// so the teardown runs once.
void qelFrame::shutdown(bool decided)
{
    bool kiosk = false;
    {
        singleton_ref<qel_config> config;
        // This is the stored setting, not the editor's kiosk flag that in_kiosk_mode() reads:
        // switching to kiosk mode from the menu does not suppress the question.
        kiosk = config->get_bool("/windows/misc/", "kiosk_mode", false);
    }
    if (!kiosk && !decided) {
        qel_messagebox box(this, _("Do you want to shut down ") + "Vantorell" + "?", _("Confirm Shutdown"),
                           wxYES_NO | wxCENTRE | wxICON_QUESTION | wxSTAY_ON_TOP);
        if (box.ShowModal() != wxID_YES) {
            return;
        }
    }
    {
        singleton_ref<qel_config> config;
        // Without a menu the setting is stored as false, because IsChecked() is then not reached.
        config->set_bool("/io/dialog_timewarp", "do_only_warps", warp_menu && warp_menu->IsChecked(ID_DO_ONLY_WARPS));
    }
    if (!main_canvas.load()) {
        return;
    }
    // Set before the window is iconized below, so that on_move() does not push a locked window
    // back.
    shutting_down = true;
    // An update check under way ends without its answer.
    stop_update_check();
    // Dropped files would otherwise still reach the media manager or the set while they are being
    // taken down.
    SetDropTarget(nullptr);
    // Takes the pointer and leaves null in one atomic step. From here on SetFocus() and other
    // readers find no canvas, while this method still holds it for the teardown.
    qelGLCanvas* canvas = main_canvas.exchange(nullptr);
    canvas->SetDropTarget(nullptr);
    {
        singleton_ref<qel_config> config;
        // Read before Iconize(), since an iconized window may report another place and size. These
        // are outer measures, which apply_main_window_geometry() gives back to SetSize().
        const wxPoint position = GetPosition();
        const wxSize size = GetSize();
        config->set_int(main_path, "lastposX", position.x);
        config->set_int(main_path, "lastposY", position.y);
        config->set_int(main_path, "lastsizeX", size.x);
        config->set_int(main_path, "lastsizeY", size.y);
    }
    qelApp& app = wxGetApp();
    if (app.output_frame) {
        app.output_frame->Disable();
        app.output_frame->Hide();
        app.output_frame->Destroy();
        // Destroy() deletes a top-level window later, so the pointer is cleared now to keep others
        // from using a window that is about to go.
        app.output_frame = nullptr;
    }
    Iconize(true);

    // The thread gets a function and not a pointer, so the frame is looked up in the application
    // object when it is called.
    msgsender feeder([] { return static_cast<wxEvtHandler*>(wxGetApp().main_frame); });
    // Run() is tried only after Create() has succeeded. If either fails, the teardown goes on
    // without the thread.
    const bool feeding = feeder.Create() == wxTHREAD_NO_ERROR && feeder.Run() == wxTHREAD_NO_ERROR;
    canvas->teardown();
    if (feeding) {
        // Ends the thread and waits for it. This must happen before feeder, a local object, goes
        // out of scope, and only for a thread that was really started.
        feeder.Delete();
    }
    // The canvas goes after teardown() and before its parent. The frame itself is only queued for
    // deletion by the call below, so this method can return normally and the destructor runs
    // later.
    canvas->Destroy();
    Destroy();
}
